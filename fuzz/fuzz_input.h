// Reading structured values out of a fuzz input: every read succeeds, giving zeros once the bytes
// run out, so that any input maps to one call. An input is read in order: take<T>() reads sizeof(T)
// bytes, little-endian; take_upto() and choose() read four (a 32-bit word, taken modulo the count).
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

// Which call an input makes, in words, for people and for the seed test: the replay driver turns it
// on; fuzzing leaves it off. A target calls describe() as it decides; the parts are joined by ", ".
inline bool describing = false;
inline std::string description;

__attribute__((format(printf, 1, 2))) inline void describe(const char* format, ...) {
    if (!describing) return;
    char text[512];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof(text), format, arguments);
    va_end(arguments);
    if (!description.empty()) description += ", ";
    // Bytes that are not printable ASCII as \xHH, so that every description is one line of text.
    for (const char* c = text; *c != 0; ++c) {
        if (*c >= 0x20 && *c < 0x7F) {
            description += *c;
        } else {
            char escaped[5];
            std::snprintf(escaped, sizeof(escaped), "\\x%02X", static_cast<unsigned>(static_cast<unsigned char>(*c)));
            description += escaped;
        }
    }
}

class fuzz_input_t {
public:
    fuzz_input_t(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    template <typename T>
    T take() {
        T value{};
        const size_t n = std::min(sizeof(T), size_ - at_);
        std::memcpy(&value, data_ + at_, n);
        at_ += n;
        return value;
    }

    // A value in [0, limit].
    uint32_t take_upto(uint32_t limit) { return limit == 0 ? 0 : take<uint32_t>() % (limit + 1); }

    // One entry of `table`: how many there are to choose from is the table's own count.
    template <typename T, size_t N>
    const T& choose(const T (&table)[N]) {
        return table[take_upto(static_cast<uint32_t>(N - 1))];
    }

    bool empty() const { return at_ >= size_; }

    // The rest of the input split at NUL bytes.
    std::vector<std::string> rest_as_words() {
        std::vector<std::string> words;
        std::string word;
        for (; at_ < size_; ++at_) {
            if (data_[at_] == 0) {
                words.push_back(word);
                word.clear();
            } else {
                word += static_cast<char>(data_[at_]);
            }
        }
        if (!word.empty()) words.push_back(word);
        return words;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

// Words as a NUL-terminated argument vector that the callee may modify (as strtok_r does).
struct argument_vector_t {
    explicit argument_vector_t(const std::vector<std::string>& words, const char* program = "fuzz") {
        storage.push_back(std::vector<char>(program, program + std::strlen(program) + 1));
        for (const std::string& word : words) storage.emplace_back(word.c_str(), word.c_str() + word.size() + 1);
        for (auto& word : storage) pointers.push_back(word.data());
        pointers.push_back(nullptr);
    }
    int argc() const { return static_cast<int>(pointers.size() - 1); }
    char** argv() { return pointers.data(); }

    std::vector<std::vector<char>> storage;
    std::vector<char*> pointers;
};
