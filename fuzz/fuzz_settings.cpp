// Arbitrary bytes as the settings file "OPCTKVRN.ini": every setting of the table reads without
// failing, each integer within its range or as its default, each text within the length a read
// returns.
#include "server/core/Settings.h"
#include "server/core/SettingsKeys.h"
#include "toolbox/Ini.h"
#include "toolbox/IniCache.h"

#include <QLoggingCategory>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// A folder of its own for each input, on tmpfs when there is one; nothing may outlive an input.
class Folder {
public:
    Folder() {
        char name[] = "/dev/shm/fuzz_settings.XXXXXX";
        char fallback[] = "/tmp/fuzz_settings.XXXXXX";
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
    const std::string& path() const { return path_; }
    std::string file() const { return path_ + '/' + opckvrn::kSettingsFileName.toStdString(); }

private:
    std::string path_;
};

void check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "check failed: %s\n", what);
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool quiet = [] {
        QLoggingCategory::setFilterRules(QStringLiteral("opckvrn.*=false"));
        return true;
    }();
    (void)quiet;

    const Folder folder;
    FILE* file = std::fopen(folder.file().c_str(), "wb");
    if (file == nullptr) {
        return 0;
    }
    const bool written = std::fwrite(data, 1, size, file) == size;
    if (std::fclose(file) != 0 || !written) {
        return 0;
    }
    // Each input is a new file, possibly of the same size within the same clock tick.
    toolbox::IniCache::instance().clear();

    using namespace opckvrn;
    const Settings settings(QString::fromStdString(folder.path()));
    for (int i = 0; i < kSettingCount; ++i) {
        const auto setting = static_cast<Setting>(i);
        const SettingRow& row = settingRow(setting);
        switch (row.type) {
        case SettingType::Integer: {
            const std::optional<long long> read = settings.readInteger(setting);
            check(!read || (*read >= row.low && *read <= row.high), "integer within its range");
            check(settings.integer(setting) == read.value_or(row.defaultText.toLongLong()),
                  "integer or its default");
            break;
        }
        case SettingType::Bool:
            (void)settings.flag(setting);
            break;
        case SettingType::Text:
            check(settings.text(setting).size() <= toolbox::Ini::kMaxValueLength, "text length");
            break;
        case SettingType::List:
            for (const QString& item : settings.list(setting)) {
                check(!item.isEmpty(), "no empty list item");
            }
            break;
        case SettingType::Path:
            (void)settings.path(setting);
            break;
        }
    }
    return 0;
}
