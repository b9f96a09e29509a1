/*
 * Reads and writes typed values in INI files through the process-wide IniCache, keyed by the
 * file's path key and a Windows-1252-encoded section. setFile and setSection set these first, and
 * every read and write then uses them. Numbers are parsed in the C locale, rounded half to even
 * and checked against their range. A value that fails these checks gives way to a default or to
 * the current time. Window placement is stored in twips, 15 per pixel, and describes the outer
 * frame.
 */
#include "toolbox/Ini.h"

#include "toolbox/IniCache.h"
#include "toolbox/IniDocument.h"
#include "toolbox/Windows1252.h"

#include <QLocale>
#include <QWidget>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

namespace toolbox {

namespace {

// Numbers in INI values use '.' and no group separators, whatever the user's locale.
std::optional<double> toNumber(const QString& text) {
    // The locale is built once: the C locale makes '.' the decimal point, and rejecting group
    // separators makes "1,000" fail instead of reading as 1000.
    static const QLocale locale = [] {
        QLocale c = QLocale::c();
        c.setNumberOptions(QLocale::RejectGroupSeparator);
        return c;
    }();
    bool ok = false;
    const double number = locale.toDouble(text.trimmed(), &ok);
    // Infinities and NaN count as unreadable, so callers fall back to their defaults.
    if (!ok || !std::isfinite(number)) {
        return std::nullopt;
    }
    return number;
}

// Nearest integer, an exact half to the even one, within [low, high].
std::optional<std::int64_t> toRounded(double number, std::int64_t low, std::int64_t high) {
    const double rounded = std::nearbyint(number); // default rounding: half to even
    // The check is written as a negated range test, so NaN fails too. With half to even, 2.5
    // rounds to 2 and 3.5 rounds to 4.
    if (!(rounded >= static_cast<double>(low) && rounded <= static_cast<double>(high))) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(rounded);
}

std::optional<std::int64_t> toInteger(const QString& text, std::int64_t low, std::int64_t high) {
    const std::optional<double> number = toNumber(text);
    if (!number) {
        return std::nullopt;
    }
    return toRounded(*number, low, high);
}

std::optional<std::int64_t> toInt16(const QString& text) {
    return toInteger(text, -32768, 32767);
}

std::optional<std::int64_t> toInt32(const QString& text) {
    return toInteger(text, std::numeric_limits<std::int32_t>::min(),
                     std::numeric_limits<std::int32_t>::max());
}

std::optional<float> toSingle(const QString& text) {
    const std::optional<double> number = toNumber(text);
    // Values beyond the largest float are refused rather than turned into infinity by the cast.
    if (!number || std::fabs(*number) > std::numeric_limits<float>::max()) {
        return std::nullopt;
    }
    return static_cast<float>(*number);
}

// Shortest text that reads back as the same single-precision number.
QString singleText(float number) {
    char buffer[32];
    // to_chars without a format gives the shortest text that reads back as the same float, so 0.1f
    // becomes "0.1"; 32 characters hold any float.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, number);
    return QString::fromLatin1(buffer, result.ptr - buffer);
}

QString cutToMaxLength(QString text) {
    if (text.size() > Ini::kMaxValueLength) {
        qsizetype length = Ini::kMaxValueLength;
        // A surrogate pair is never split: if the last unit kept would open a pair, one unit fewer
        // is kept.
        if (text.at(length - 1).isHighSurrogate()) {
            --length; // never leave half a character
        }
        text.truncate(length);
    }
    return text;
}

QDateTime nowToTheSecond() {
    QDateTime now = QDateTime::currentDateTime();
    // Milliseconds are dropped, so the fallback has the same one-second precision as the stored
    // keys.
    now.setTime(QTime(now.time().hour(), now.time().minute(), now.time().second()));
    return now;
}

constexpr int kTwipsPerPixel = 15;
constexpr int kMinYear = 100; // the calendar range of the date type
constexpr int kMaxYear = 9999;

} // namespace

void Ini::setFile(const QString& file) {
    file_ = file;
    // The cache key is worked out once here; all reads and writes use path_, not file_.
    path_ = IniCache::pathKey(file);
}

void Ini::setSection(const QString& section) {
    sectionName_ = section;
    // The section is encoded once into section_, so later key accesses reuse those bytes.
    Windows1252::encodeInto(section, section_);
}

int Ini::writeKey(const QString& key, const QString& value) {
    // The result is 1 when the cache write succeeds and 0 otherwise.
    return IniCache::instance().write(path_, section_, Windows1252::encode(key),
                                      Windows1252::encode(value))
               ? 1
               : 0;
}

QString Ini::readKey(const QString& key, const QString& defaultValue) const {
    if (const IniDocument* document = IniCache::instance().read(path_)) {
        // The key is encoded into the member buffer key_, which every read reuses.
        Windows1252::encodeInto(key, key_);
        if (const auto value = document->value(section_, key_)) {
            // A stored value longer than kMaxValueLength is cut to that many bytes before
            // decoding, and it is returned without trimming.
            return Windows1252::decode(value->substr(0, kMaxValueLength));
        }
    }
    // The default loses its trailing spaces and tabs and is cut to kMaxValueLength, so "abc  "
    // gives "abc".
    qsizetype length = defaultValue.size();
    while (length > 0 &&
           (defaultValue.at(length - 1) == u' ' || defaultValue.at(length - 1) == u'\t')) {
        --length;
    }
    return cutToMaxLength(defaultValue.left(length));
}

// Returns the raw bytes, with no Windows-1252 decoding and no length cut; the result is nullopt
// when the cache gives no document or the section has no such key.
std::optional<QByteArray> Ini::readBytes(const QString& key) const {
    if (const IniDocument* document = IniCache::instance().read(path_)) {
        Windows1252::encodeInto(key, key_);
        if (const auto value = document->value(section_, key_)) {
            return QByteArray(value->data(), static_cast<qsizetype>(value->size()));
        }
    }
    return std::nullopt;
}

int Ini::writeBytes(const QString& key, const QByteArray& value) {
    return IniCache::instance().write(
               path_, section_, Windows1252::encode(key),
               std::string_view(value.constData(), static_cast<std::size_t>(value.size())))
               ? 1
               : 0;
}

// Writes six keys, the base name followed by Year, Month, Day, Hour, Minute and Second, so base
// "Last" gives LastYear to LastSecond. An invalid date writes nothing.
void Ini::writeDateTime(const QDateTime& Data, const QString& baseKey) {
    if (!Data.isValid()) {
        return;
    }
    const QDate date = Data.date();
    const QTime time = Data.time();
    writeKey(baseKey + QStringLiteral("Year"), QString::number(date.year()));
    writeKey(baseKey + QStringLiteral("Month"), QString::number(date.month()));
    writeKey(baseKey + QStringLiteral("Day"), QString::number(date.day()));
    writeKey(baseKey + QStringLiteral("Hour"), QString::number(time.hour()));
    writeKey(baseKey + QStringLiteral("Minute"), QString::number(time.minute()));
    writeKey(baseKey + QStringLiteral("Second"), QString::number(time.second()));
}

// Each part defaults to the matching part of the current time, so missing keys are filled from
// now; if any part is unreadable or out of range, the whole result is now.
QDateTime Ini::readDateTime(const QString& baseKey) const {
    const QDateTime now = nowToTheSecond();
    const QDate today = now.date();
    const QTime time = now.time();

    const auto year =
        toInt16(readKey(baseKey + QStringLiteral("Year"), QString::number(today.year())));
    const auto month =
        toInt16(readKey(baseKey + QStringLiteral("Month"), QString::number(today.month())));
    const auto day =
        toInt16(readKey(baseKey + QStringLiteral("Day"), QString::number(today.day())));
    if (!year || !month || !day) {
        return now;
    }
    // Months outside 1-12 carry into the years, days outside the month into the months.
    const std::int64_t months = *year * 12 + (*month - 1);
    // Negative month counts are divided with rounding down, so -1 gives year -1 and month 12,
    // where plain division would round toward zero.
    const std::int64_t carriedYear = months >= 0 ? months / 12 : -((-months + 11) / 12);
    const auto carriedMonth = static_cast<int>(months - carriedYear * 12 + 1);
    if (carriedYear < kMinYear || carriedYear > kMaxYear) {
        return now;
    }
    const QDate date =
        QDate(static_cast<int>(carriedYear), carriedMonth, 1).addDays(*day - std::int64_t{1});

    const auto hours =
        toNumber(readKey(baseKey + QStringLiteral("Hour"), QString::number(time.hour())));
    const auto minutes =
        toNumber(readKey(baseKey + QStringLiteral("Minute"), QString::number(time.minute())));
    if (!hours || !minutes) {
        return now;
    }
    constexpr auto kMin = std::numeric_limits<std::int32_t>::min();
    constexpr auto kMax = std::numeric_limits<std::int32_t>::max();
    // Hours and minutes may be fractional or out of range; Hour 1.5, for example, adds 5400
    // seconds. Everything is summed in seconds before any carry into the date.
    const auto hourSeconds = toRounded(*hours * 3600.0, kMin, kMax);
    const auto minuteSeconds = toRounded(*minutes * 60.0, kMin, kMax);
    const auto seconds =
        toInt32(readKey(baseKey + QStringLiteral("Second"), QString::number(time.second())));
    if (!hourSeconds || !minuteSeconds || !seconds) {
        return now;
    }
    const std::int64_t total = *hourSeconds + *minuteSeconds + *seconds;
    if (total < kMin || total > kMax) {
        return now;
    }
    // Plain calendar arithmetic, as on a wall clock: no daylight-saving shifts.
    const QDateTime wall = QDateTime(date, QTime(0, 0), Qt::UTC).addSecs(total);
    // Seconds past midnight carry into the date, so Hour 25 lands on the next day; the result must
    // stay within years 100 to 9999.
    if (!wall.isValid() || wall.date().year() < kMinYear || wall.date().year() > kMaxYear) {
        return now;
    }
    // The wall date and time, worked out in UTC, are read again as local time, so the clock
    // reading stays exactly as written.
    return QDateTime(wall.date(), wall.time(), Qt::LocalTime);
}

bool Ini::readBool(const QString& key, bool defaultValue) const {
    // Accepts "true" or "false" in any case, and otherwise any number: nonzero is true, so "0.0"
    // is false and "-1" is true. Anything else, including a missing key, gives the default.
    const QString text = readKey(key, QString());
    if (text.compare(u"true", Qt::CaseInsensitive) == 0) {
        return true;
    }
    if (text.compare(u"false", Qt::CaseInsensitive) == 0) {
        return false;
    }
    if (const auto number = toNumber(text)) {
        return *number != 0.0;
    }
    return defaultValue;
}

int Ini::writeBool(const QString& key, bool value) {
    // The value is written as "1" or "0", which readBool accepts through its number branch.
    return writeKey(key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

void Ini::readWindowState(QWidget* frm, qint16 ws, float left, float top, float Width,
                          float Height) {
    if (frm == nullptr || !frm->isWindow()) {
        return;
    }
    // Defaults go through singleText, so a missing key reads back exactly the caller's float.
    const auto x = toSingle(readKey(QStringLiteral("MainLeft"), singleText(left)));
    const auto y = toSingle(readKey(QStringLiteral("MainTop"), singleText(top)));
    const auto width = toSingle(readKey(QStringLiteral("MainWidth"), singleText(Width)));
    const auto height = toSingle(readKey(QStringLiteral("MainHeight"), singleText(Height)));
    if (!x || !y || !width || !height) {
        return;
    }
    // A minimised, maximised or full-screen window keeps its geometry, and the stored state is not
    // applied either.
    if (frm->windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen)) {
        return;
    }
    // The stored numbers describe the outer frame; Qt places the client area.
    const QRect frame = frm->frameGeometry();
    const QRect client = frm->geometry();
    const int marginLeft = client.left() - frame.left();
    const int marginTop = client.top() - frame.top();
    const int marginsWide = frame.width() - client.width();
    const int marginsHigh = frame.height() - client.height();
    const auto toPixels = [](float twips) { return qRound(twips / kTwipsPerPixel); };
    // Twips become pixels and then the client area: MainLeft 1500 is 100 pixels, and an 8-pixel
    // left frame margin makes x 108. Sizes lose the frame's extra width and never go below 0.
    frm->setGeometry(toPixels(*x) + marginLeft, toPixels(*y) + marginTop,
                     std::max(toPixels(*width) - marginsWide, 0),
                     std::max(toPixels(*height) - marginsHigh, 0));

    // The state is applied after the geometry, so the normal placement is already set when the
    // window is minimised or maximised.
    const auto state = toInt16(readKey(QStringLiteral("WindowState"), QString::number(ws)));
    if (!state) {
        return;
    }
    // Other state flags, such as active, are kept; only the minimised, maximised and full-screen
    // flags are replaced.
    const Qt::WindowStates kept =
        frm->windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen);
    switch (*state) {
    case 0:
        frm->setWindowState(kept);
        break;
    case 1:
        frm->setWindowState(kept | Qt::WindowMinimized);
        break;
    case 2:
        frm->setWindowState(kept | Qt::WindowMaximized);
        break;
    default:
        break; // not a window state
    }
}

void Ini::writeWindowState(QWidget* frm) {
    if (frm == nullptr || !frm->isWindow()) {
        return;
    }
    // Full screen is stored as maximised (2), because readWindowState only knows the states 0, 1
    // and 2.
    const int state = frm->isMinimized() ? 1 : frm->isMaximized() || frm->isFullScreen() ? 2 : 0;
    writeKey(QStringLiteral("WindowState"), QString::number(state));
    if (state != 0) {
        return; // keep the last normal placement
    }
    const QRect frame = frm->frameGeometry();
    // Pixels times 15 give twips, the reverse of readWindowState's conversion, so x 100 is stored
    // as 1500.
    writeKey(QStringLiteral("MainLeft"), QString::number(frame.x() * kTwipsPerPixel));
    writeKey(QStringLiteral("MainTop"), QString::number(frame.y() * kTwipsPerPixel));
    writeKey(QStringLiteral("MainWidth"), QString::number(frame.width() * kTwipsPerPixel));
    writeKey(QStringLiteral("MainHeight"), QString::number(frame.height() * kTwipsPerPixel));
}

} // namespace toolbox
