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
std::optional<double> ToNumber(const QString& text) {
    static const QLocale locale = [] {
        QLocale c = QLocale::c();
        c.setNumberOptions(QLocale::RejectGroupSeparator);
        return c;
    }();
    bool ok = false;
    const double number = locale.toDouble(text.trimmed(), &ok);
    if (!ok || !std::isfinite(number)) {
        return std::nullopt;
    }
    return number;
}

// Nearest integer, an exact half to the even one, within [low, high].
std::optional<std::int64_t> ToRounded(double number, std::int64_t low, std::int64_t high) {
    const double rounded = std::nearbyint(number); // default rounding: half to even
    if (!(rounded >= static_cast<double>(low) && rounded <= static_cast<double>(high))) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(rounded);
}

std::optional<std::int64_t> ToInteger(const QString& text, std::int64_t low, std::int64_t high) {
    const std::optional<double> number = ToNumber(text);
    if (!number) {
        return std::nullopt;
    }
    return ToRounded(*number, low, high);
}

std::optional<std::int64_t> ToInt16(const QString& text) {
    return ToInteger(text, -32768, 32767);
}

std::optional<std::int64_t> ToInt32(const QString& text) {
    return ToInteger(text, std::numeric_limits<std::int32_t>::min(),
                     std::numeric_limits<std::int32_t>::max());
}

std::optional<float> ToSingle(const QString& text) {
    const std::optional<double> number = ToNumber(text);
    if (!number || std::fabs(*number) > std::numeric_limits<float>::max()) {
        return std::nullopt;
    }
    return static_cast<float>(*number);
}

// Shortest text that reads back as the same single-precision number.
QString SingleText(float number) {
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, number);
    return QString::fromLatin1(buffer, result.ptr - buffer);
}

QString CutToMaxLength(QString text) {
    if (text.size() > Ini::kMaxValueLength) {
        qsizetype length = Ini::kMaxValueLength;
        if (text.at(length - 1).isHighSurrogate()) {
            --length; // never leave half a character
        }
        text.truncate(length);
    }
    return text;
}

QDateTime NowToTheSecond() {
    QDateTime now = QDateTime::currentDateTime();
    now.setTime(QTime(now.time().hour(), now.time().minute(), now.time().second()));
    return now;
}

constexpr int kTwipsPerPixel = 15;
constexpr int kMinYear = 100; // the calendar range of the date type
constexpr int kMaxYear = 9999;

} // namespace

void Ini::setFile(const QString& file) {
    file_ = file;
    path_ = IniCache::PathKey(file);
}

void Ini::setSezione(const QString& sezione) {
    sezione_ = sezione;
    Windows1252::EncodeInto(sezione, section_);
}

int Ini::ScriviChiave(const QString& chiave, const QString& Valore) {
    return IniCache::Instance().Write(path_, section_, Windows1252::Encode(chiave),
                                      Windows1252::Encode(Valore))
               ? 1
               : 0;
}

QString Ini::LeggiChiave(const QString& chiave, const QString& valoreDefault) const {
    if (const IniDocument* document = IniCache::Instance().Read(path_)) {
        Windows1252::EncodeInto(chiave, key_);
        if (const auto value = document->Value(section_, key_)) {
            return Windows1252::Decode(value->substr(0, kMaxValueLength));
        }
    }
    qsizetype length = valoreDefault.size();
    while (length > 0 &&
           (valoreDefault.at(length - 1) == u' ' || valoreDefault.at(length - 1) == u'\t')) {
        --length;
    }
    return CutToMaxLength(valoreDefault.left(length));
}

std::optional<QByteArray> Ini::ReadBytes(const QString& chiave) const {
    if (const IniDocument* document = IniCache::Instance().Read(path_)) {
        Windows1252::EncodeInto(chiave, key_);
        if (const auto value = document->Value(section_, key_)) {
            return QByteArray(value->data(), static_cast<qsizetype>(value->size()));
        }
    }
    return std::nullopt;
}

int Ini::WriteBytes(const QString& chiave, const QByteArray& Valore) {
    return IniCache::Instance().Write(
               path_, section_, Windows1252::Encode(chiave),
               std::string_view(Valore.constData(), static_cast<std::size_t>(Valore.size())))
               ? 1
               : 0;
}

void Ini::ScriviDateTime(const QDateTime& Data, const QString& baseKey) {
    if (!Data.isValid()) {
        return;
    }
    const QDate date = Data.date();
    const QTime time = Data.time();
    ScriviChiave(baseKey + QStringLiteral("Year"), QString::number(date.year()));
    ScriviChiave(baseKey + QStringLiteral("Month"), QString::number(date.month()));
    ScriviChiave(baseKey + QStringLiteral("Day"), QString::number(date.day()));
    ScriviChiave(baseKey + QStringLiteral("Hour"), QString::number(time.hour()));
    ScriviChiave(baseKey + QStringLiteral("Minute"), QString::number(time.minute()));
    ScriviChiave(baseKey + QStringLiteral("Second"), QString::number(time.second()));
}

QDateTime Ini::LeggiDateTime(const QString& baseKey) const {
    const QDateTime now = NowToTheSecond();
    const QDate today = now.date();
    const QTime time = now.time();

    const auto year =
        ToInt16(LeggiChiave(baseKey + QStringLiteral("Year"), QString::number(today.year())));
    const auto month =
        ToInt16(LeggiChiave(baseKey + QStringLiteral("Month"), QString::number(today.month())));
    const auto day =
        ToInt16(LeggiChiave(baseKey + QStringLiteral("Day"), QString::number(today.day())));
    if (!year || !month || !day) {
        return now;
    }
    // Months outside 1-12 carry into the years, days outside the month into the months.
    const std::int64_t months = *year * 12 + (*month - 1);
    const std::int64_t carriedYear = months >= 0 ? months / 12 : -((-months + 11) / 12);
    const auto carriedMonth = static_cast<int>(months - carriedYear * 12 + 1);
    if (carriedYear < kMinYear || carriedYear > kMaxYear) {
        return now;
    }
    const QDate date =
        QDate(static_cast<int>(carriedYear), carriedMonth, 1).addDays(*day - std::int64_t{1});

    const auto hours =
        ToNumber(LeggiChiave(baseKey + QStringLiteral("Hour"), QString::number(time.hour())));
    const auto minutes =
        ToNumber(LeggiChiave(baseKey + QStringLiteral("Minute"), QString::number(time.minute())));
    if (!hours || !minutes) {
        return now;
    }
    constexpr auto kMin = std::numeric_limits<std::int32_t>::min();
    constexpr auto kMax = std::numeric_limits<std::int32_t>::max();
    const auto hourSeconds = ToRounded(*hours * 3600.0, kMin, kMax);
    const auto minuteSeconds = ToRounded(*minutes * 60.0, kMin, kMax);
    const auto seconds =
        ToInt32(LeggiChiave(baseKey + QStringLiteral("Second"), QString::number(time.second())));
    if (!hourSeconds || !minuteSeconds || !seconds) {
        return now;
    }
    const std::int64_t total = *hourSeconds + *minuteSeconds + *seconds;
    if (total < kMin || total > kMax) {
        return now;
    }
    // Plain calendar arithmetic, as on a wall clock: no daylight-saving shifts.
    const QDateTime wall = QDateTime(date, QTime(0, 0), Qt::UTC).addSecs(total);
    if (!wall.isValid() || wall.date().year() < kMinYear || wall.date().year() > kMaxYear) {
        return now;
    }
    return QDateTime(wall.date(), wall.time(), Qt::LocalTime);
}

bool Ini::LeggiChiaveBool(const QString& chiave, bool valoreDefault) const {
    const QString text = LeggiChiave(chiave, QString());
    if (text.compare(u"true", Qt::CaseInsensitive) == 0) {
        return true;
    }
    if (text.compare(u"false", Qt::CaseInsensitive) == 0) {
        return false;
    }
    if (const auto number = ToNumber(text)) {
        return *number != 0.0;
    }
    return valoreDefault;
}

int Ini::ScriviChiaveBool(const QString& chiave, bool Valore) {
    return ScriviChiave(chiave, Valore ? QStringLiteral("1") : QStringLiteral("0"));
}

void Ini::LeggiWindowState(QWidget* frm, qint16 ws, float left, float top, float Width,
                           float Height) {
    if (frm == nullptr || !frm->isWindow()) {
        return;
    }
    const auto x = ToSingle(LeggiChiave(QStringLiteral("MainLeft"), SingleText(left)));
    const auto y = ToSingle(LeggiChiave(QStringLiteral("MainTop"), SingleText(top)));
    const auto width = ToSingle(LeggiChiave(QStringLiteral("MainWidth"), SingleText(Width)));
    const auto height = ToSingle(LeggiChiave(QStringLiteral("MainHeight"), SingleText(Height)));
    if (!x || !y || !width || !height) {
        return;
    }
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
    frm->setGeometry(toPixels(*x) + marginLeft, toPixels(*y) + marginTop,
                     std::max(toPixels(*width) - marginsWide, 0),
                     std::max(toPixels(*height) - marginsHigh, 0));

    const auto state = ToInt16(LeggiChiave(QStringLiteral("WindowState"), QString::number(ws)));
    if (!state) {
        return;
    }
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

void Ini::ScriviWindowState(QWidget* frm) {
    if (frm == nullptr || !frm->isWindow()) {
        return;
    }
    const int state = frm->isMinimized() ? 1 : frm->isMaximized() || frm->isFullScreen() ? 2 : 0;
    ScriviChiave(QStringLiteral("WindowState"), QString::number(state));
    if (state != 0) {
        return; // keep the last normal placement
    }
    const QRect frame = frm->frameGeometry();
    ScriviChiave(QStringLiteral("MainLeft"), QString::number(frame.x() * kTwipsPerPixel));
    ScriviChiave(QStringLiteral("MainTop"), QString::number(frame.y() * kTwipsPerPixel));
    ScriviChiave(QStringLiteral("MainWidth"), QString::number(frame.width() * kTwipsPerPixel));
    ScriviChiave(QStringLiteral("MainHeight"), QString::number(frame.height() * kTwipsPerPixel));
}

} // namespace toolbox
