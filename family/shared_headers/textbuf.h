// textbuf.h - a growable text buffer and the JSON string escape shared by
// the message trace and the command history.  Header-only: each family
// library that needs it compiles its own copy.  Memory runs out only on a
// path that reports something; the buffer then keeps what fits.
#ifndef VYFAMILY_TEXTBUF_H
#define VYFAMILY_TEXTBUF_H

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace vyfamily {

class textbuf {
public:
    textbuf() = default;
    textbuf(const textbuf &) = delete;
    textbuf &operator=(const textbuf &) = delete;
    ~textbuf()
    {
        if (data_ != local_)
            std::free(data_);
    }

    void add(const char *s, std::size_t n)
    {
        if (!reserve(n))
            return;
        std::memcpy(data_ + len_, s, n);
        len_ += n;
        data_[len_] = '\0';
    }
    void add(const char *s) { add(s, std::strlen(s)); }
    void add(char c) { add(&c, 1); }
    void add_int(long long v)
    {
        char digits[24]; // the longest 64-bit value with its sign
        add(digits, static_cast<std::size_t>(std::to_chars(digits, digits + sizeof digits, v).ptr - digits));
    }
    // At least width digits, with leading zeros (v not negative).
    void add_padded(long long v, int width)
    {
        char digits[24];
        std::size_t n = static_cast<std::size_t>(std::to_chars(digits, digits + sizeof digits, v).ptr - digits);
        for (std::size_t i = n; i < static_cast<std::size_t>(width); ++i)
            add('0');
        add(digits, n);
    }
    // A JSON string: quotes and backslashes escaped; control characters,
    // DEL and every byte of 0x80 and above as \u00xx of the byte value, so
    // that the line is ASCII and gives back the very bytes.
    void add_json_string(const char *s) { add_json_bytes(s, std::strlen(s)); }
    // The same for exactly n bytes (a field of fixed width).
    void add_json_bytes(const char *s, std::size_t n)
    {
        add('"');
        for (const unsigned char *p = reinterpret_cast<const unsigned char *>(s), *end = p + n;
             p < end; ++p) {
            unsigned char c = *p;
            if (c == '"' || c == '\\') {
                add('\\');
                add(static_cast<char>(c));
            } else if (c < 0x20 || c >= 0x7f) {
                static const char hex[] = "0123456789abcdef";
                char esc[6] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 15]};
                add(esc, sizeof esc);
            } else {
                add(static_cast<char>(c));
            }
        }
        add('"');
    }

    // Text for a person's eyes: control characters (C0, DEL and C1) shown
    // as \xNN, so that no insert can move the cursor or end the line.
    void add_shown(const char *s)
    {
        for (const unsigned char *p = reinterpret_cast<const unsigned char *>(s); *p; ++p) {
            unsigned char c = *p;
            if (c < 0x20 || (c >= 0x7f && c <= 0x9f)) {
                static const char hex[] = "0123456789abcdef";
                char esc[4] = {'\\', 'x', hex[c >> 4], hex[c & 15]};
                add(esc, sizeof esc);
            } else {
                add(static_cast<char>(c));
            }
        }
    }

    const char *data() const { return data_; }
    std::size_t size() const { return len_; }
    // Empties the text; the room stays.
    void clear()
    {
        len_ = 0;
        data_[0] = '\0';
    }

private:
    bool reserve(std::size_t n)
    {
        if (len_ + n + 1 <= cap_)
            return true;
        std::size_t cap = cap_ * 2;
        while (cap < len_ + n + 1)
            cap *= 2;
        char *p = static_cast<char *>(std::malloc(cap));
        if (p == nullptr)
            return false;
        std::memcpy(p, data_, len_ + 1);
        if (data_ != local_)
            std::free(data_);
        data_ = p;
        cap_ = cap;
        return true;
    }

    char local_[512] = {};
    char *data_ = local_;
    std::size_t len_ = 0;
    std::size_t cap_ = sizeof local_;
};

} // namespace vyfamily

#endif
