/*
 * Converts file names between raw bytes and reversible text. Valid UTF-8 passes through, and every
 * other byte, plus any backslash that would read as an escape, becomes "\xNN". fromNative and
 * toNative are inverses of each other. forText additionally escapes control characters in text
 * that is already decoded, and toNative still reads the result back to the same bytes.
 */
#include "base/PathText.h"

namespace {

constexpr char hexDigits[] = "0123456789ABCDEF";

bool isHex(QChar c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F') || (c >= u'a' && c <= u'f');
}

int hexValue(QChar c)
{
    const char16_t u = c.unicode();
    // Requires isHex(c). OR-ing 0x20 folds 'A'..'F' onto 'a'..'f', so 'B' (0x42) and 'b' (0x62)
    // both give 0x62 - 0x61 + 10 = 11.
    return u <= u'9' ? u - u'0' : (u | 0x20) - u'a' + 10;
}

void appendEscape(QString& text, unsigned char byte)
{
    text += u"\\x";
    text += QLatin1Char(hexDigits[byte >> 4]);
    text += QLatin1Char(hexDigits[byte & 0xF]);
}

// The length of the valid UTF-8 sequence at `at`, or 0 when the byte there starts none
// (overlong forms, surrogates and values past U+10FFFF are not valid).
qsizetype sequenceLength(QByteArrayView bytes, qsizetype at)
{
    const auto byte = [&](qsizetype i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80) {
        return 1;
    }
    qsizetype length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // Narrowing the second byte rejects overlong and surrogate forms: E0 80 80 fails because
        // E0 needs A0..BF, and ED A0 80 (a surrogate) fails because ED allows only up to 9F.
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        // F0 needs 90..BF to rule out overlong four-byte forms, and F4 stops at 8F, so nothing
        // past U+10FFFF passes.
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the name counts as invalid, so each of its bytes is escaped
    // on its own.
    if (at + length > bytes.size()) {
        return 0;
    }
    if (byte(at + 1) < low || byte(at + 1) > high) {
        return 0;
    }
    for (qsizetype i = 2; i < length; ++i) {
        if (byte(at + i) < 0x80 || byte(at + i) > 0xBF) {
            return 0;
        }
    }
    return length;
}

// "\xNN" starts at `at` in `text`.
bool escapeAt(const QString& text, qsizetype at)
{
    return at + 3 < text.size() && text.at(at) == u'\\' && text.at(at + 1) == u'x' && isHex(text.at(at + 2)) &&
           isHex(text.at(at + 3));
}

} // namespace

QString PathText::fromNative(QByteArrayView bytes)
{
    QString text;
    text.reserve(bytes.size());
    qsizetype plainFrom = 0;
    // Runs of valid bytes are decoded by one fromUtf8 call, made only when an escape interrupts
    // the run or the name ends.
    const auto flushPlain = [&](qsizetype to) {
        if (to > plainFrom) {
            text += QString::fromUtf8(bytes.sliced(plainFrom, to - plainFrom));
        }
    };
    for (qsizetype at = 0; at < bytes.size();) {
        const char c = bytes[at];
        // A real backslash followed by "x" and two hex digits would read back as an escape. Only
        // the backslash becomes "\x5C", and "xNN" stays plain, so the 4 bytes \x41 become
        // "\x5Cx41", which toNative turns back into \, x, 4, 1.
        if (c == '\\' && at + 3 < bytes.size() && bytes[at + 1] == 'x' && isHex(QLatin1Char(bytes[at + 2])) &&
            isHex(QLatin1Char(bytes[at + 3]))) {
            flushPlain(at);
            appendEscape(text, '\\');
            plainFrom = ++at;
            continue;
        }
        const qsizetype length = sequenceLength(bytes, at);
        if (length == 0) {
            flushPlain(at);
            // Any byte that starts no valid sequence, such as 0xFF or a stray continuation byte
            // 0x80, becomes "\xFF" or "\x80".
            appendEscape(text, static_cast<unsigned char>(c));
            plainFrom = ++at;
            continue;
        }
        at += length;
    }
    flushPlain(bytes.size());
    return text;
}

QByteArray PathText::toNative(const QString& text)
{
    QByteArray bytes;
    bytes.reserve(text.size());
    qsizetype plainFrom = 0;
    for (qsizetype at = 0; at < text.size();) {
        // Lower-case hex digits are accepted too, so "\xff" also yields the byte 0xFF.
        if (escapeAt(text, at)) {
            bytes += QStringView(text).sliced(plainFrom, at - plainFrom).toUtf8();
            bytes += static_cast<char>(hexValue(text.at(at + 2)) * 16 + hexValue(text.at(at + 3)));
            at += 4;
            plainFrom = at;
        } else {
            ++at;
        }
    }
    // Whatever follows the last escape is encoded as UTF-8; with no escape at all, this is the
    // whole text.
    bytes += QStringView(text).sliced(plainFrom).toUtf8();
    return bytes;
}

QString PathText::forText(const QString& text)
{
    QString shown;
    shown.reserve(text.size());
    for (const QChar c : text) {
        // Only code points below 0x20 and DEL are escaped, so the cast to one byte loses nothing;
        // a newline becomes "\x0A".
        if (c.unicode() < 0x20 || c.unicode() == 0x7F) {
            appendEscape(shown, static_cast<unsigned char>(c.unicode()));
        } else {
            shown += c;
        }
    }
    return shown;
}
