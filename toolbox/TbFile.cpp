/*
 * Static helpers for the About box, version text, shortened display paths, file-existence checks
 * with wildcards, and in-place sorting of Variant arrays. formatVersion takes its leading word
 * from libraryText, so the output follows the library's language. arraySort orders elements with a
 * local comparison that ranks texts above numbers and never ranks Null or Error values above or
 * below anything.
 */
#include "toolbox/TbFile.h"

#include "toolbox/AboutBox.h"
#include "toolbox/InitDLL.h"
#include "toolbox/Variant.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <vector>

namespace toolbox {

// exec() blocks until the box closes, and the box is destroyed on return.
void TbFile::showAboutForm(const QString& Title, const QString& legalCopyright, int Major,
                           int Minor, int Revision, const QString& EMail, const QString& Web) {
    AboutBox box(Title, legalCopyright, Major, Minor, Revision, EMail, Web);
    box.exec();
}

QString TbFile::formatVersion(int Major, int Minor, int Revision) {
    // Minor is padded to two digits with its sign in front: 5 gives "05", -3 gives "-03" and 123
    // gives "123". Widening to qint64 before qAbs keeps the most negative int from overflowing.
    const QString minor =
        (Minor < 0 ? QStringLiteral("-") : QString()) +
        QStringLiteral("%1").arg(qAbs(static_cast<qint64>(Minor)), 2, 10, QLatin1Char('0'));
    QString text = libraryText(kTextVersion) + QLatin1Char(' ') + QString::number(Major) +
                   QLatin1Char('.') + minor;
    // Only -1 means no revision. Other negative values are printed.
    if (Revision != -1) {
        text += QStringLiteral("   Rev. ") + QString::number(Revision);
    }
    return text;
}

// Each pass moves past the next separator of the original path, appends "..." and the separator to
// head, and keeps the rest as tail. The loop stops when the text fits or no separator is left, so
// the result can stay longer than iMaxLen.
QString TbFile::shortPath(const QString& sPath, int iMaxLen) {
    if (sPath.size() <= iMaxLen) {
        return sPath;
    }
    static const QRegularExpression kDrive(QStringLiteral("^[A-Za-z]:\\\\"));
    const bool windows = kDrive.match(sPath).hasMatch();
    const QChar separator = windows ? QLatin1Char('\\') : QLatin1Char('/');
    // The root is 3 characters for "C:\", 1 for a leading "/" and 0 for a relative path.
    const qsizetype rootLength = windows ? 3 : (sPath.startsWith(QLatin1Char('/')) ? 1 : 0);
    QString head = sPath.left(rootLength);
    QString tail = sPath.mid(rootLength);
    qsizetype from = rootLength;
    const QString cut = QStringLiteral("...") + separator;
    while (head.size() + tail.size() > iMaxLen) {
        const qsizetype at = sPath.indexOf(separator, from);
        if (at < 0) {
            break;
        }
        head += cut;
        tail = sPath.mid(at + 1);
        from = at + 1;
    }
    return head + tail;
}

// Wildcards are honoured only in the last component. Hidden and system files count as matches, and
// directories never do. An empty name gives false.
bool TbFile::fileExists(const QString& filename) {
    if (filename.isEmpty()) {
        return false;
    }
    const QFileInfo info(filename);
    const QString name = info.fileName();
    if (name.contains(QLatin1Char('*')) || name.contains(QLatin1Char('?'))) {
        const QDir dir = info.absoluteDir();
        return !dir.entryList({name}, QDir::Files | QDir::Hidden | QDir::System).isEmpty();
    }
    return info.isFile();
}

namespace {

enum class Kind { Number, Text, Null };

// Null and Error both count as Null, String counts as text, and every other type counts as a
// number.
Kind kindOf(const Variant& v) {
    switch (v.type()) {
    case VarType::Null:
    case VarType::Error:
        return Kind::Null;
    case VarType::String:
        return Kind::Text;
    default:
        return Kind::Number;
    }
}

// a > b as variants compare; a comparison with Null is never true.
bool greater(const Variant& a, const Variant& b) {
    const Kind ka = kindOf(a);
    const Kind kb = kindOf(b);
    if (ka == Kind::Null || kb == Kind::Null) {
        return false;
    }
    if (ka == Kind::Text && kb == Kind::Text) {
        return QString::compare(a.text(), b.text(), Qt::CaseSensitive) > 0;
    }
    if (ka != kb) {
        return ka == Kind::Text; // a text is greater than any number
    }
    return a.toDouble().value_or(0.0) > b.toDouble().value_or(0.0);
}

} // namespace

// Exchange sort on a copy of the elements. A Null is never greater and nothing is greater than it,
// so Nulls never move while the other elements are ordered around them. Non-arrays are left
// unchanged.
void TbFile::arraySort(Variant& arr) {
    if (!arr.isArray()) {
        return;
    }
    std::vector<Variant> items = arr.elements();
    // Writing i + 1 < size keeps an empty array from wrapping the unsigned index.
    for (std::size_t i = 0; i + 1 < items.size(); ++i) {
        for (std::size_t j = i + 1; j < items.size(); ++j) {
            if (greater(items[i], items[j])) {
                std::swap(items[i], items[j]);
            }
        }
    }
    for (std::size_t i = 0; i < items.size(); ++i) {
        // Every element is written back, whether or not it moved.
        arr.setAt(static_cast<int>(i), items[i]);
    }
}

} // namespace toolbox
