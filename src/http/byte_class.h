// Sets of bytes, built at compile time, for the character rules of HTTP.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace quillet::http {

class ByteClass {
  public:
    constexpr ByteClass() = default;
    constexpr explicit ByteClass(std::string_view bytes) {
        for (char c : bytes) members_[index(c)] = true;
    }

    // The bytes from `first` to `last`, both included.
    static constexpr ByteClass range(char first, char last) {
        ByteClass result;
        for (std::size_t i = index(first); i <= index(last); ++i) result.members_[i] = true;
        return result;
    }

    constexpr bool contains(char c) const { return members_[index(c)]; }

    // True when every byte of `text` is a member; true for the empty text.
    constexpr bool containsAll(std::string_view text) const {
        for (char c : text) {
            if (!contains(c)) return false;
        }
        return true;
    }

    friend constexpr ByteClass operator+(ByteClass a, ByteClass const& b) {
        for (std::size_t i = 0; i < a.members_.size(); ++i)
            a.members_[i] = a.members_[i] || b.members_[i];
        return a;
    }

  private:
    static constexpr std::size_t index(char c) { return static_cast<unsigned char>(c); }

    std::array<bool, 256> members_{};
};

constexpr ByteClass digits = ByteClass::range('0', '9');
constexpr ByteClass hexDigits = digits + ByteClass::range('a', 'f') + ByteClass::range('A', 'F');
constexpr ByteClass letters = ByteClass::range('a', 'z') + ByteClass::range('A', 'Z');

// RFC 7230 tchar: what a method and a field name are made of.
constexpr ByteClass tokenChars = letters + digits + ByteClass("!#$%&'*+-.^_`|~");

// What a Host value may hold: a registered name, an IP literal in brackets,
// a port, and percent escapes.
constexpr ByteClass hostChars = letters + digits + ByteClass("!$%&'()*+,-.:;=[]_~");

// Bytes a field value may not hold: the controls other than tab, and DEL.
constexpr ByteClass fieldValueControls =
    ByteClass::range('\x00', '\x08') + ByteClass::range('\x0a', '\x1f') + ByteClass("\x7f");

// Spaces and tabs around field values and list elements.
constexpr ByteClass blanks = ByteClass(" \t");

// What a path segment may hold unescaped (RFC 3986 pchar without the
// escapes) plus the "/" between segments.
constexpr ByteClass pathChars = letters + digits + ByteClass("-._~!$&'()*+,;=:@/");

static_assert(tokenChars.contains('~') && tokenChars.contains('`') && !tokenChars.contains(':'));
static_assert(!tokenChars.contains(' ') && !tokenChars.contains('\x80'));
static_assert(hostChars.contains('[') && !hostChars.contains('/') && !hostChars.contains('@'));
static_assert(!fieldValueControls.contains('\t') && fieldValueControls.contains('\0'));
static_assert(fieldValueControls.contains('\r') && !fieldValueControls.contains(' '));

// The value of a hex digit, one of hexDigits.
constexpr int hexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return c - 'A' + 10;
}

// `text` without the spaces and tabs at both ends.
constexpr std::string_view trimBlanks(std::string_view text) {
    while (!text.empty() && blanks.contains(text.front())) text.remove_prefix(1);
    while (!text.empty() && blanks.contains(text.back())) text.remove_suffix(1);
    return text;
}

}  // namespace quillet::http
