// Speed of the device HTTP path: the response parser alone, and a chain of sequential reads
// started from inside the completion event, as the read cycle does.
//
//   netpull_bench                       both, against a small keep-alive server in this process
//   netpull_bench --serve PORT          only that server (blocking, one thread per connection),
//                                       for comparing against wrk -t1 -c1 on the same URL
//   NETPULL_BENCH_URL=http://... netpull_bench --benchmark_filter=Sequential
//                                       the read chain against another server
#include "netpull/HttpPoller.h"
#include "netpull/HttpResponseParser.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

const std::string kBody = "abcV6#\t0\n12\nV7#\t0\n-345\nV8#\t0\n1\n";

std::string answerBytes() {
    return "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " +
           std::to_string(kBody.size()) + "\r\n\r\n" + kBody;
}

// Answers every request head on the connection with the same bytes, as fast as it can.
void serveConnection(int fd) {
    const std::string answer = answerBytes();
    std::string pending;
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) {
            break;
        }
        pending.append(buffer, std::size_t(n));
        std::string out;
        std::size_t end;
        while ((end = pending.find("\r\n\r\n")) != std::string::npos) {
            pending.erase(0, end + 4);
            out += answer;
        }
        if (!out.empty() && ::write(fd, out.data(), out.size()) != ssize_t(out.size())) {
            break;
        }
    }
    ::close(fd);
}

// Returns the listening socket, bound to 127.0.0.1:port (0: any free port).
int listen(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, 64) != 0) {
        std::perror("listen");
        std::exit(1);
    }
    return fd;
}

std::uint16_t boundPort(int fd) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
}

void acceptForever(int listener) {
    for (;;) {
        const int fd = ::accept(listener, nullptr, nullptr);
        if (fd < 0) {
            continue;
        }
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        std::thread(serveConnection, fd).detach();
    }
}

QString benchUrl() {
    static const QString url = [] {
        const QByteArray fromEnv = qgetenv("NETPULL_BENCH_URL");
        if (!fromEnv.isEmpty()) {
            return QString::fromLatin1(fromEnv);
        }
        const int listener = listen(0);
        std::thread(acceptForever, listener).detach();
        return QStringLiteral("http://127.0.0.1:%1/goform/readVariable?novars=3&var1=V6&var2=V7"
                              "&var3=V8")
            .arg(boundPort(listener));
    }();
    return url;
}

void BM_ParseResponse(benchmark::State& state) {
    const std::string answer = answerBytes();
    netpull::HttpResponseParser parser;
    for (auto _ : state) {
        parser.reset();
        parser.feed(answer);
        benchmark::DoNotOptimize(parser.body().data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ParseResponse);

void BM_SequentialReads(benchmark::State& state) {
    constexpr int kChain = 2000;
    const QString url = benchUrl();
    netpull::HttpPoller control;
    int remaining = 0;
    QObject::connect(&control, &netpull::HttpPoller::answered, &control, [&](QByteArrayView s) {
        benchmark::DoNotOptimize(s.data());
        if (--remaining > 0) {
            control.startRead(url);
        }
    });
    for (auto _ : state) {
        remaining = kChain;
        control.startRead(url);
        while (remaining > 0) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
    }
    state.SetItemsProcessed(state.iterations() * kChain);
}
BENCHMARK(BM_SequentialReads)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--serve") == 0) {
        acceptForever(listen(static_cast<std::uint16_t>(std::atoi(argv[2]))));
    }
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
