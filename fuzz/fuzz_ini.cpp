// Arbitrary bytes as an INI file: the parser must keep every byte, reads through Ini must agree
// with the parsed document, and a key write (direct or through a batch) must leave exactly the
// text the document predicts, in which the key then reads back.
//
// Input layout (FuzzedDataProvider): flags, section, key, value, then the file's content.
// The line limit (IniDocument::kMaxLineLength) is at -max_len, so a flag adds an over-long line;
// over-long values are left to the unit tests (encoding 64 KiB per input is too slow here). The
// file size limit (kMaxSize) is far beyond reach.
#include "toolbox/Ini.h"
#include "toolbox/IniBatch.h"
#include "toolbox/IniCache.h"
#include "toolbox/IniDocument.h"
#include "toolbox/Windows1252.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

namespace {

// A folder of its own for each input, on tmpfs when there is one: on ext4 every rewrite of a
// file waits for the device. libFuzzer ends without running exit handlers, so nothing may
// outlive an input.
class Folder {
public:
    Folder() {
        char name[] = "/dev/shm/fuzz_ini.XXXXXX";
        char fallback[] = "/tmp/fuzz_ini.XXXXXX";
        const char* made = ::mkdtemp(name);
        if (made == nullptr) {
            made = ::mkdtemp(fallback);
        }
        if (made == nullptr) {
            std::abort();
        }
        path_ = made;
    }
    ~Folder() {
        ::unlink(file().c_str());
        ::rmdir(path_.c_str());
    }
    std::string file() const { return path_ + "/file.ini"; }

private:
    std::string path_;
};

void check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "check failed: %s\n", what);
        std::abort();
    }
}

bool writeFile(const std::string& path, const std::string& bytes) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        return false;
    }
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && ok;
}

std::string readFile(const std::string& path) {
    std::string bytes;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        return bytes;
    }
    char buffer[65536];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
        bytes.append(buffer, n);
    }
    std::fclose(file);
    return bytes;
}

// What Ini returns for a value found in the document.
QString expected(const toolbox::IniDocument& document, const std::string& section,
                 const std::string& key, const QString& fallback) {
    const auto value = document.value(section, key);
    if (!value) {
        return toolbox::Ini().readKey(QString(), fallback); // default rules, no file
    }
    return toolbox::Windows1252::decode(value->substr(0, toolbox::Ini::kMaxValueLength));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const auto flags = input.ConsumeIntegral<std::uint8_t>();
    const std::string section = input.ConsumeRandomLengthString(64);
    const std::string key = input.ConsumeRandomLengthString(64);
    std::string value = input.ConsumeRandomLengthString(512);
    std::string content = input.ConsumeRemainingBytesAsString();
    if ((flags & 0x31) == 0x31) { // rare: costly at -O0 with coverage
        // One line past the limit, shaped like a section or a key.
        content += (flags & 8) != 0 ? "\n[" : "\nk=";
        content.append(toolbox::IniDocument::kMaxLineLength, 'x');
        content += (flags & 8) != 0 ? "]\n" : "\n";
    }

    const Folder folder;
    const std::string path = folder.file();
    if (!writeFile(path, content)) {
        return 0;
    }
    // Each input is a new file, possibly of the same size within the same clock tick.
    toolbox::IniCache::instance().clear();

    toolbox::IniDocument document;
    document.parse(content);
    check(document.text() == content, "parse keeps every byte");
    check(document.size() == content.size(), "size");

    const QString qSection = toolbox::Windows1252::decode(section);
    const QString qKey = toolbox::Windows1252::decode(key);
    const QString qValue = toolbox::Windows1252::decode(value);
    toolbox::Ini ini;
    ini.setFile(QString::fromStdString(path));
    ini.setSection(qSection);
    check(ini.readKey(qKey, QStringLiteral("d ")) == expected(document, section, key, "d "),
          "read agrees with the document");

    toolbox::IniDocument predicted = document;
    toolbox::IniDocument::Change change;
    const auto status = predicted.setValue(section, key, value, &change);
    if (status == toolbox::IniDocument::SetStatus::Changed) {
        std::string tail;
        predicted.appendTextFrom(change.from, tail);
        const std::string expected = predicted.text();
        check(change.offset <= content.size(), "change offset inside the old text");
        check(expected.compare(0, change.offset, content, 0, change.offset) == 0,
              "text before the change offset unchanged");
        check(expected.substr(change.offset) == tail, "tail matches");
    }
    int written = 0;
    if ((flags & 0xC4) == 0xC4) { // 1 in 8: each commit waits for fsync
        toolbox::IniBatch batch(QString::fromStdString(path), toolbox::IniBatch::Start::Current);
        written = ini.writeKey(qKey, qValue);
        check(batch.commit(), "batch commit");
    } else {
        written = ini.writeKey(qKey, qValue);
    }
    check((written != 0) == (status != toolbox::IniDocument::SetStatus::Rejected), "write result");

    const std::string after = readFile(path);
    check(after == predicted.text(), "file holds the predicted text");
    toolbox::IniDocument reread;
    reread.parse(after);
    check(expected(reread, section, key, "d ") == expected(predicted, section, key, "d "),
          "reparse agrees");
    check(ini.readKey(qKey, QStringLiteral("d ")) == expected(reread, section, key, "d "),
          "read after write");
    if (status != toolbox::IniDocument::SetStatus::Rejected) {
        check(reread.value(section, key).has_value(), "written key is found");
    }
    // The raw bytes of a key, as settings paths are read, are the document's value uncut.
    const std::optional<QByteArray> raw = ini.readBytes(qKey);
    const auto rawExpected = reread.value(section, key);
    check(raw.has_value() == rawExpected.has_value() &&
              (!raw || raw->toStdString() == std::string(*rawExpected)),
          "raw read agrees with the document");
    return 0;
}
