#include "call_arguments.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// The intent record: four optional strings and the launch flags, read from key=value words.
struct intent_t {
    const char* action = nullptr;
    const char* data = nullptr;
    const char* type = nullptr;
    int32_t launch_flags = 0;
    const char* component = nullptr;
};

// Reads key=value words up to the end of the command line or up to a word without a key.
intent_t read_intent_words(int argc, char** argv, int* cursor) {
    intent_t intent;
    while (*cursor < argc) {
        char* save = nullptr;
        const char* key = strtok_r(argv[*cursor], "=", &save);
        if (key == nullptr) break;
        const char* value = strtok_r(nullptr, "=", &save);
        if (std::strcmp(key, "action") == 0) {
            intent.action = value;
        } else if (std::strcmp(key, "data") == 0) {
            intent.data = value;
        } else if (std::strcmp(key, "type") == 0) {
            intent.type = value;
        } else if (std::strcmp(key, "launchFlags") == 0) {
            // A key without a value has no flags to give.
            intent.launch_flags = value != nullptr ? atoi32(value) : 0;
        } else if (std::strcmp(key, "component") == 0) {
            intent.component = value;
        }
        // "categories" has no place in the seven-item record; it is accepted, whatever its length,
        // and ignored like any other key.
        ++*cursor;
    }
    return intent;
}

void write_intent(orvane::Parcel* data, const intent_t& intent) {
    writeStringOrNull(data, intent.action);
    writeStringOrNull(data, intent.data);
    writeStringOrNull(data, intent.type);
    data->writeInt32(intent.launch_flags);
    writeStringOrNull(data, intent.component);
    data->writeInt32(0);
    data->writeInt32(-1);
}

}  // namespace

void writeStringOrNull(orvane::Parcel* data, const char* text) {
    if (text != nullptr) {
        data->writeString16(orvane::String16(text));
    } else {
        data->writeInt32(-1);
    }
}

int32_t atoi32(const char* text) {
    const long long value = std::strtoll(text, nullptr, 10);
    return static_cast<int32_t>(std::clamp<long long>(value, INT32_MIN, INT32_MAX));
}

bool encodeCallArguments(int argc, char** argv, int* cursor, orvane::Parcel* data, orvane::TextOutput& errors) {
    while (*cursor < argc) {
        const char* word = argv[*cursor];
        if (std::strcmp(word, "i32") == 0) {
            if (++*cursor >= argc) {
                errors << "service: no integer supplied for 'i32'" << orvane::endl;
                return false;
            }
            data->writeInt32(atoi32(argv[(*cursor)++]));
        } else if (std::strcmp(word, "s16") == 0) {
            if (++*cursor >= argc) {
                errors << "service: no string supplied for 's16'" << orvane::endl;
                return false;
            }
            data->writeString16(orvane::String16(argv[(*cursor)++]));
        } else if (std::strcmp(word, "null") == 0) {
            ++*cursor;
            data->writeStrongBinder(nullptr);
        } else if (std::strcmp(word, "intent") == 0) {
            ++*cursor;
            write_intent(data, read_intent_words(argc, argv, cursor));
        } else {
            errors << "service: unknown option " << word << orvane::endl;
            return false;
        }
    }
    return true;
}
