/*
 * Simulates a device that answers four /goform endpoints, which read or write scalar variables and
 * arrays from a catalogue. handle splits the target into path and query, parseQuery keeps the
 * key/value pairs in params_, and the chosen handler takes its arguments through param and
 * numbered. A variable that was never written gets its value from refresh, from its entry index,
 * element index and either elapsed ticks, its read count, or nothing. A successful write sets
 * held, which freezes the value. Each answer is an "OK" or "ERROR" line followed by one
 * "name#type\tstatus" block per variable, holding a decimal value or, for arrays, the Base64 of
 * the image bytes.
 */
#include "tools/kvrnsim/SimulatedDevice.h"

#include "toolbox/Base64.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <numbers>

namespace kvrnsim {

namespace {

// Adapts a view for lookup in byName_, failNames_ and silentNames_.
std::string_view View(QByteArrayView v) {
    return {v.data(), static_cast<std::size_t>(v.size())};
}

// The whole text must be an optional '-' and decimal digits. Empty text, a leading '+', trailing
// characters and values beyond int64 all give nullopt.
std::optional<std::int64_t> parseInteger(QByteArrayView text) {
    std::int64_t value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.isEmpty() || ec != std::errc() || ptr != end) {
        return std::nullopt;
    }
    return value;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

// Undoes percent escapes a client may have added; "+" stays "+" since Base64 uses it.
QByteArrayView percentDecoded(QByteArrayView text, QByteArray& scratch) {
    // With no '%' the original view is returned without copying. Otherwise the result points into
    // scratch and is valid only until the next call with the same scratch.
    if (!text.contains('%')) {
        return text;
    }
    // Decoding never makes text longer, so the input size is enough and the buffer is shrunk
    // afterwards.
    scratch.resize(text.size());
    char* out = scratch.data();
    for (qsizetype i = 0; i < text.size(); ++i) {
        // "%41" becomes 'A'. A '%' without two hex digits after it, as in "%4G" or a "%4" at the
        // end, is copied as it stands.
        const int hi = i + 2 < text.size() && text[i] == '%' ? hexDigit(text[i + 1]) : -1;
        const int lo = hi >= 0 ? hexDigit(text[i + 2]) : -1;
        if (lo >= 0) {
            *out++ = static_cast<char>(hi * 16 + lo);
            i += 2;
        } else {
            *out++ = text[i];
        }
    }
    scratch.resize(out - scratch.data());
    return scratch;
}

QByteArrayView trimmed(QByteArrayView text) {
    // Only spaces and tabs are trimmed.
    while (!text.isEmpty() && (text.front() == ' ' || text.front() == '\t')) {
        text = text.sliced(1);
    }
    while (!text.isEmpty() && (text.back() == ' ' || text.back() == '\t')) {
        text.chop(1);
    }
    return text;
}

// Number texts as the server writes them: "." or the regional "," as decimal separator.
std::optional<double> parseReal(QByteArrayView text) {
    // For example, " +1,5" becomes "1.5" and parses as 1.5. The '+' is dropped because from_chars
    // refuses it. Texts of 64 characters or more, a lone "+", values out of range and inf or nan
    // are all rejected.
    text = trimmed(text);
    char buffer[64] = {};
    if (text.isEmpty() || text.size() >= qsizetype(sizeof buffer)) {
        return std::nullopt;
    }
    qsizetype n = 0;
    for (qsizetype i = text.front() == '+' ? 1 : 0; i < text.size(); ++i) {
        buffer[n++] = text[i] == ',' ? '.' : text[i];
    }
    double value = 0;
    const auto [ptr, ec] = std::from_chars(buffer, buffer + n, value);
    if (n == 0 || ec != std::errc() || ptr != buffer + n || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

std::optional<std::int64_t> wholeNumber(QByteArrayView text) {
    text = trimmed(text);
    // Boolean words are matched case-insensitively: "True" or "Vero" is 1, "False" or "Falso" is
    // 0.
    if (text.compare(QByteArrayView("True"), Qt::CaseInsensitive) == 0 ||
        text.compare(QByteArrayView("Vero"), Qt::CaseInsensitive) == 0) {
        return 1;
    }
    if (text.compare(QByteArrayView("False"), Qt::CaseInsensitive) == 0 ||
        text.compare(QByteArrayView("Falso"), Qt::CaseInsensitive) == 0) {
        return 0;
    }
    if (auto value = parseInteger(text.startsWith('+') ? text.sliced(1) : text)) {
        return value;
    }
    // A fraction sent to an integer register: nearest, halves to even.
    if (auto real = parseReal(text); real && std::fabs(*real) < 1e15) {
        return static_cast<std::int64_t>(std::nearbyint(*real));
    }
    return std::nullopt;
}

// Brings a value into the range of its kind. Bcd: -3 gives 9997. Signed: 40000 gives -25536.
// Unsigned: 70000 gives 4464. Bit: any non-zero value gives 1. Any other kind wraps to a 32-bit
// signed value.
std::int64_t wrap(VarKind kind, std::int64_t v) {
    switch (kind) {
    case VarKind::Bcd:
        return ((v % 10000) + 10000) % 10000;
    case VarKind::Signed:
    case VarKind::ArrayInt:
        return static_cast<std::int16_t>(static_cast<std::uint16_t>(v & 0xFFFF));
    case VarKind::Unsigned:
        return v & 0xFFFF;
    case VarKind::Bit:
        return v != 0 ? 1 : 0;
    default:
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(v & 0xFFFFFFFF));
    }
}

bool isReal(VarKind kind) {
    return kind == VarKind::Float || kind == VarKind::IsaFloat || kind == VarKind::ArrayFloat;
}

// ArrayInt elements take 2 bytes; every other kind counts as 4.
int elementSize(VarKind kind) {
    return kind == VarKind::ArrayInt ? 2 : 4;
}

// Gives each entry i and element j its own starting value. For example, Signed with i=2 and j=3
// gives 200+3-50 = 153, and Unsigned with i=70 and j=0 gives 70000, which wraps to 4464.
std::int64_t startInteger(VarKind kind, std::int64_t i, std::int64_t j) {
    switch (kind) {
    case VarKind::Bit:
        return (i + j) % 2;
    case VarKind::Bcd:
        return (100 * i + j) % 10000;
    case VarKind::Signed:
    case VarKind::ArrayInt:
        return wrap(kind, 100 * i + j - 50);
    case VarKind::Unsigned:
        return wrap(kind, 1000 * i + j);
    default:
        return wrap(VarKind::Long, 100000 * i + 65537 * j - 1);
    }
}

// The value of element j of entry i at time nowMs, for a variable that was never written.
std::int64_t simulatedInteger(VarKind kind, std::size_t i, int j, qint64 ticks) {
    const std::int64_t start = startInteger(kind, static_cast<std::int64_t>(i), j);
    // Bit toggles on every tick; other kinds rise by one per tick and wrap, so Bcd 9999 becomes 0
    // on the next tick.
    return kind == VarKind::Bit ? (start + ticks) % 2 : wrap(kind, start + ticks);
}

float simulatedReal(std::size_t i, int j, qint64 nowMs, bool dynamic) {
    // For example, i=3 and j=2 start at 3+0.5+0.5 = 4.0. When dynamic, a sine wave of amplitude 10
    // with a 60-second period is added, its phase shifted by 0.5 per element.
    const float start = static_cast<float>(i) + 0.5f + 0.25f * static_cast<float>(j);
    if (!dynamic) {
        return start;
    }
    const double phase = 2 * std::numbers::pi * static_cast<double>(nowMs % 60000) / 60000.0;
    return start + static_cast<float>(10 * std::sin(phase + 0.5 * j));
}

// Writes one element in the array's byte layout. ArrayInt gets the low 16 bits, little-endian.
// ArrayFloat gets the 4 float bytes, little-endian. ArrayLong gets its words swapped, so
// 0x12345678 becomes the bytes 34 12 78 56.
void putElement(char* at, VarKind kind, std::int64_t integer, float real) {
    const std::uint32_t bits =
        kind == VarKind::ArrayFloat ? std::bit_cast<std::uint32_t>(real) : std::uint32_t(integer);
    auto put = [at](int k, std::uint32_t v) { at[k] = static_cast<char>(v & 0xFF); };
    if (kind == VarKind::ArrayLong) {
        // Two little-endian 16-bit words, the high word first.
        put(0, bits >> 16);
        put(1, bits >> 24);
        put(2, bits);
        put(3, bits >> 8);
        return;
    }
    put(0, bits);
    put(1, bits >> 8);
    if (kind == VarKind::ArrayFloat) {
        put(2, bits >> 16);
        put(3, bits >> 24);
    }
}

template <typename T> void appendNumber(QByteArray& out, T value) {
    char buffer[48];
    // Without a format argument, to_chars writes the shortest text that reads back to the same
    // value, so 4.0f gives "4".
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, ec == std::errc() ? end - buffer : 0);
}

// Writes "name#type", a tab, the one-character status and a newline. An unknown or failed name
// gets an empty type.
void appendBlockHead(QByteArray& out, QByteArrayView name, QByteArrayView type, char status) {
    out.append(name).append('#').append(type).append('\t').append(status).append('\n');
}

} // namespace

SimulatedDevice::SimulatedDevice(std::vector<CatalogueEntry> entries, DeviceOptions options)
    : entries_(std::move(entries)), options_(std::move(options)) {
    // A tick of zero or less would divide by zero in refresh, so it falls back to 1000 ms.
    if (options_.tickMs <= 0) {
        options_.tickMs = 1000;
    }
    vars_.resize(entries_.size());
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        vars_[i].entry = i;
        if (isArray(entries_[i].kind)) {
            // Array images start as dataLength zero bytes; refresh at time 0 then fills every
            // whole element.
            vars_[i].image = QByteArray(entries_[i].dataLength, '\0');
        }
        refresh(vars_[i], 0);
        byName_.emplace(View(entries_[i].name), i);
    }
    for (const QByteArray& name : options_.failVars) {
        failNames_.emplace(View(name));
    }
    for (const QByteArray& name : options_.silentVars) {
        silentNames_.emplace(View(name));
    }
    params_.reserve(64);
    names_.reserve(64);
    values_.reserve(64);
}

int SimulatedDevice::handle(QByteArrayView target, qint64 nowMs, QByteArray& body) {
    body.resize(0);
    if (target.startsWith("http://")) {
        const qsizetype path = target.indexOf('/', 7);
        target = path < 0 ? QByteArrayView("/") : target.sliced(path);
    }
    const qsizetype question = target.indexOf('?');
    const QByteArrayView path = question < 0 ? target : target.first(question);
    const QByteArrayView query = question < 0 ? QByteArrayView() : target.sliced(question + 1);

    int (SimulatedDevice::*handler)(qint64, QByteArray&) = nullptr;
    if (path == QByteArrayView("/goform/readVariable")) {
        handler = &SimulatedDevice::readVariables;
    } else if (path == QByteArrayView("/goform/readArray")) {
        handler = &SimulatedDevice::readArray;
    } else if (path == QByteArrayView("/goform/writeVariable")) {
        handler = &SimulatedDevice::writeVariables;
    } else if (path == QByteArrayView("/goform/writeArray")) {
        handler = &SimulatedDevice::writeArray;
    } else {
        body.append("Not Found\n");
        return 404;
    }
    // The handler is called only if the query parses. Any 400, whether from here or from a
    // handler, ends with the body "Bad Request\n"; handlers write nothing before they return 400.
    int status = parseQuery(query) ? (this->*handler)(nowMs, body) : 400;
    if (status == 400) {
        body.resize(0);
        body.append("Bad Request\n");
    }
    return status;
}

// Empty pairs are skipped and do not count toward the limit; more than 4 * kMaxVarsPerRequest real
// pairs fail the request. A pair without '=' gets an empty, non-null value, so its key counts as
// present.
bool SimulatedDevice::parseQuery(QByteArrayView query) {
    params_.clear();
    while (!query.isEmpty()) {
        qsizetype amp = query.indexOf('&');
        const QByteArrayView pair = amp < 0 ? query : query.first(amp);
        query = amp < 0 ? QByteArrayView() : query.sliced(amp + 1);
        if (pair.isEmpty()) {
            continue; // "?&var=" and the "&&" between the write lists
        }
        if (params_.size() >= 4 * kMaxVarsPerRequest) {
            return false;
        }
        const qsizetype equals = pair.indexOf('=');
        params_.emplace_back(equals < 0 ? pair : pair.first(equals),
                             equals < 0 ? QByteArrayView("") : pair.sliced(equals + 1));
    }
    return true;
}

// Returns the first pair with this key. A missing key gives a null view, which callers test with
// isNull to tell it apart from an empty value.
QByteArrayView SimulatedDevice::param(QByteArrayView key) const {
    for (const auto& [k, v] : params_) {
        if (k == key) {
            return v;
        }
    }
    return {};
}

// Fills slot n-1 from the key prefix+n. With count 2, "var2=b&var1=a" gives [a, b]. Indexes
// outside 1..count and keys that are not numbered are ignored, and a repeated index keeps the
// later value. The result is false if any slot is still missing.
bool SimulatedDevice::numbered(QByteArrayView prefix, int count,
                               std::vector<QByteArrayView>& list) const {
    list.assign(static_cast<std::size_t>(count), QByteArrayView());
    for (const auto& [k, v] : params_) {
        if (!k.startsWith(prefix)) {
            continue;
        }
        const auto index = parseInteger(k.sliced(prefix.size()));
        if (index && *index >= 1 && *index <= count) {
            list[static_cast<std::size_t>(*index - 1)] = v;
        }
    }
    for (const QByteArrayView& v : list) {
        if (v.isNull()) {
            return false;
        }
    }
    return true;
}

bool SimulatedDevice::anySilent(const std::vector<QByteArrayView>& names,
                                QByteArray& scratch) const {
    if (silentNames_.empty()) {
        return false;
    }
    for (const QByteArrayView& n : names) {
        // scratch is overwritten for each name, but each decoded name is used only for its own
        // lookup.
        if (silentNames_.contains(View(percentDecoded(n, scratch)))) {
            return true;
        }
    }
    return false;
}

SimulatedDevice::Variable* SimulatedDevice::find(QByteArrayView name) {
    const auto it = byName_.find(View(name));
    return it == byName_.end() ? nullptr : &vars_[it->second];
}

// Returns '1' for an unknown name and '2' for a name listed in failVars. It returns '3' when a
// scalar is asked for as an array or an array as a scalar, and '0' otherwise.
char SimulatedDevice::Status(QByteArrayView name, const Variable* var, bool wantArray) const {
    if (!var) {
        return '1';
    }
    if (!failNames_.empty() && failNames_.contains(View(name))) {
        return '2';
    }
    return isArray(entries_[var->entry].kind) == wantArray ? '0' : '3';
}

void SimulatedDevice::refresh(Variable& var, qint64 nowMs) {
    // A written value stays fixed until the device is rebuilt.
    if (var.held) {
        return;
    }
    const CatalogueEntry& e = entries_[var.entry];
    // With stepPerRead a value moves one step per read; otherwise it moves one step per tickMs of
    // device time when dynamic, and not at all when it is not.
    const qint64 ticks =
        options_.stepPerRead ? var.reads : (options_.dynamic ? nowMs / options_.tickMs : 0);
    const auto real = [&](int j) {
        return options_.stepPerRead
                   ? simulatedReal(var.entry, j, 0, false) + static_cast<float>(var.reads % 100000)
                   : simulatedReal(var.entry, j, nowMs, options_.dynamic);
    };
    if (!isArray(e.kind)) {
        if (isReal(e.kind)) {
            var.real = real(0);
        } else {
            var.integer = simulatedInteger(e.kind, var.entry, 0, ticks);
        }
        return;
    }
    const int size = elementSize(e.kind);
    char* data = var.image.data();
    // Only whole elements are filled. A 10-byte ArrayLong image gets elements 0 and 1, and its
    // last 2 bytes keep what they held.
    for (int j = 0; (j + 1) * size <= var.image.size(); ++j) {
        const bool floating = e.kind == VarKind::ArrayFloat;
        putElement(data + j * size, e.kind,
                   floating ? 0 : simulatedInteger(e.kind, var.entry, j, ticks),
                   floating ? real(j) : 0.0f);
    }
}

void SimulatedDevice::appendValue(QByteArray& out, const Variable& var) const {
    switch (entries_[var.entry].kind) {
    case VarKind::Float:
        appendNumber(out, var.real);
        break;
    case VarKind::IsaFloat:
        // An IsaFloat is sent as the int32 with the float's bit pattern, as store expects it back.
        appendNumber(out, std::bit_cast<std::int32_t>(var.real));
        break;
    default:
        appendNumber(out, var.integer);
        break;
    }
}

// When parsing fails, false is returned and the variable is left as it was; on success the value
// is held.
bool SimulatedDevice::store(Variable& var, QByteArrayView text) {
    const VarKind kind = entries_[var.entry].kind;
    if (kind == VarKind::Float) {
        const auto real = parseReal(text);
        if (!real) {
            return false;
        }
        var.real = static_cast<float>(*real);
    } else if (kind == VarKind::IsaFloat) {
        // The server sends the 32-bit integer with the float's bit pattern.
        const auto bits = parseInteger(trimmed(text));
        // An integer text is taken as bits, so "1065353216" gives 1.0f; only a non-integer text
        // such as "1,5" is read as a decimal number.
        const auto real = bits ? std::nullopt : parseReal(text);
        if (!bits && !real) {
            return false;
        }
        var.real = bits ? std::bit_cast<float>(static_cast<std::uint32_t>(*bits))
                        : static_cast<float>(*real);
    } else {
        const auto whole = wholeNumber(text);
        if (!whole) {
            return false;
        }
        var.integer = wrap(kind, *whole);
    }
    var.held = true;
    return true;
}

int SimulatedDevice::readVariables(qint64 nowMs, QByteArray& body) {
    const auto count = parseInteger(param("novars"));
    // novars must be between 1 and kMaxVarsPerRequest, and var1 to varN must all be present, or
    // the request gets 400.
    if (!count || *count < 1 || *count > kMaxVarsPerRequest ||
        !numbered("var", static_cast<int>(*count), names_)) {
        return 400;
    }
    // A single silent name leaves the whole request unanswered, before any output is written.
    if (anySilent(names_, nameScratch_)) {
        return kNoAnswer;
    }
    body.append("OK\n");
    for (const QByteArrayView& raw : names_) {
        // The view may point into nameScratch_. appendBlockHead copies it before the next name is
        // decoded.
        const QByteArrayView name = percentDecoded(raw, nameScratch_);
        Variable* var = find(name);
        const char status = Status(name, var, false);
        appendBlockHead(body, name,
                        var ? QByteArrayView(entries_[var->entry].typeName) : QByteArrayView(),
                        status);
        // Only variables that are found and match get a value and have their read counted. The
        // others get a block with an empty value line.
        if (status == '0') {
            ++var->reads;
            ++valuesRead_;
            refresh(*var, nowMs);
            appendValue(body, *var);
        }
        body.append('\n');
    }
    return 200;
}

int SimulatedDevice::readArray(qint64 nowMs, QByteArray& body) {
    const QByteArrayView raw = param("var");
    const QByteArrayView offsText = param("offs");
    const QByteArrayView sizeText = param("size");
    // A missing offs starts at 0, and a missing size asks for up to kMaxArrayBytes.
    const auto offs = offsText.isNull() ? std::optional<std::int64_t>(0) : parseInteger(offsText);
    const auto size =
        sizeText.isNull() ? std::optional<std::int64_t>(kMaxArrayBytes) : parseInteger(sizeText);
    if (raw.isNull() || !offs || !size) {
        return 400;
    }
    const QByteArrayView name = percentDecoded(raw, nameScratch_);
    if (silentNames_.contains(View(name))) {
        return kNoAnswer;
    }
    Variable* var = find(name);
    char status = Status(name, var, true);
    // An offset equal to the image size is allowed and gives an empty value; a larger offset, or a
    // negative or oversized size, gives '4'.
    if (status == '0' &&
        (*offs < 0 || *size < 0 || *size > kMaxArrayBytes || *offs > var->image.size())) {
        status = '4';
    }
    appendBlockHead(body, name,
                    var ? QByteArrayView(entries_[var->entry].typeName) : QByteArrayView(), status);
    if (status != '0') {
        return 200;
    }
    ++var->reads;
    ++valuesRead_;
    refresh(*var, nowMs);
    // With a 10-byte image, offs 8 and size 100, 2 bytes are sent.
    const qsizetype take = std::min<qsizetype>(*size, var->image.size() - *offs);
    toolbox::appendBase64(body, QByteArrayView(var->image).sliced(*offs, take),
                          toolbox::Base64Lines::Crlf76);
    body.append("\r\n");
    return 200;
}

// Stores happen in order as they are parsed, so variables before a failed one keep their new
// values.
int SimulatedDevice::writeVariables(qint64, QByteArray& body) {
    const auto count = parseInteger(param("novars"));
    if (!count || *count < 1 || *count > kMaxVarsPerRequest ||
        !numbered("var", static_cast<int>(*count), names_)) {
        return 400;
    }
    if (anySilent(names_, nameScratch_)) {
        return kNoAnswer;
    }
    // The return value is not needed: a missing value leaves a null slot, which the loop turns
    // into status '4'.
    numbered("value", static_cast<int>(*count), values_); // a missing value fails its variable
    const qsizetype start = body.size();
    body.append("OK\n");
    bool allStored = true;
    for (std::size_t k = 0; k < names_.size(); ++k) {
        const QByteArrayView name = percentDecoded(names_[k], nameScratch_);
        Variable* var = find(name);
        char status = Status(name, var, false);
        if (status == '0') {
            if (values_[k].isNull() || !store(*var, percentDecoded(values_[k], valueScratch_))) {
                status = '4';
            }
        }
        if (status != '0') {
            // On the first failure the "OK" line is replaced by "ERROR"; from then on only the
            // failed names are listed.
            if (allStored) {
                body.resize(start);
                body.append("ERROR\n");
                allStored = false;
            }
            appendBlockHead(body, name, QByteArrayView(), status);
        }
    }
    return 200;
}

int SimulatedDevice::writeArray(qint64 nowMs, QByteArray& body) {
    const QByteArrayView raw = param("var");
    // The offset key here is "offset", while readArray reads "offs".
    const QByteArrayView offsetText = param("offset");
    const QByteArrayView sizeText = param("size");
    const QByteArrayView value = param("value");
    const auto offset =
        offsetText.isNull() ? std::optional<std::int64_t>(0) : parseInteger(offsetText);
    const auto size =
        sizeText.isNull() ? std::optional<std::int64_t>(kMaxArrayBytes) : parseInteger(sizeText);
    if (raw.isNull() || value.isNull() || !offset || !size) {
        return 400;
    }
    const QByteArrayView name = percentDecoded(raw, nameScratch_);
    if (silentNames_.contains(View(name))) {
        return kNoAnswer;
    }
    Variable* var = find(name);
    char status = Status(name, var, true);
    if (status == '0' &&
        (*offset < 0 || *size < 0 || *size > kMaxArrayBytes || *offset > var->image.size())) {
        status = '4';
    }
    if (status != '0') {
        body.append("ERROR\n");
        appendBlockHead(body, name, QByteArrayView(), status);
        return 200;
    }
    // Base64 may arrive with its CR LF breaks percent-escaped; the decoder skips them.
    bytesScratch_ = toolbox::base64Decode(percentDecoded(value, valueScratch_));
    // The current simulated values are filled in first, so the bytes the write does not cover are
    // frozen with the values they had just before the write.
    refresh(*var, nowMs);
    // Copies the smallest of size, the decoded length and the room after offset. With an 8-byte
    // image, offset 6 and 4 decoded bytes, 2 bytes are copied and the rest are dropped.
    const qsizetype take = std::min(
        {static_cast<qsizetype>(*size), bytesScratch_.size(), var->image.size() - *offset});
    std::copy_n(bytesScratch_.constData(), take, var->image.data() + *offset);
    var->held = true;
    body.append("OK\n");
    return 200;
}

} // namespace kvrnsim
