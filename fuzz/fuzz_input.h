// Reading structured values out of a fuzz input: every read succeeds, giving zeros once the bytes
// run out, so that any input maps to one call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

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
