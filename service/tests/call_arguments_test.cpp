/*
 * Runs `service call alpha 5` followed by each case's words against an echo service. It checks the
 * exit status, the exact standard error, whether the usage text ends the output, and every 32-bit
 * word the service received. The expected words are the code 5, then the interface token for
 * org.example.IAlpha, then the case's items, which are built from w, s16_words and EMPTY_INTENT
 * joined with operator+. Failing cases still list the items written before the bad word, because
 * the tool sends the transaction anyway.
 */
#include "platform/testsupport/test_table.h"
#include "service_fixture.h"

namespace {

struct arguments_case_t : test_table::story_t {
    std::vector<std::string> words;  // after CODE
    std::vector<uint32_t> items;     // what the service received after the interface token
    // 0 for success, or 10 for a failed command. The usage text is expected after the dump exactly
    // when this is not 0.
    int status;
    std::string err;
};

class CallArgumentsTest : public ServiceTest, public ::testing::WithParamInterface<arguments_case_t> {};

// The echo service answers with the code and the data parcel it received, so the dump of the reply
// shows every item the tool wrote, byte for byte.
TEST_P(CallArgumentsTest, WritesTheItemsAfterTheToken) {
    start_manager({"alpha", "org.example.IAlpha", "echo"});
    const arguments_case_t& c = GetParam();
    std::vector<std::string> args{"call", "alpha", "5"};
    args.insert(args.end(), c.words.begin(), c.words.end());
    const run_result_t result = service(args);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.err, c.err);
    // The dump opens the output even when an item failed, because the transaction is sent
    // regardless.
    EXPECT_EQ(result.out.rfind("Result: Parcel(\n", 0), 0u) << result.out;
    // The usage text must be an exact suffix of standard output. The size check keeps compare from
    // being handed a start position before the beginning of the string.
    const bool usage_follows = result.out.size() >= USAGE.size() &&
                               result.out.compare(result.out.size() - USAGE.size(), USAGE.size(), USAGE) == 0;
    EXPECT_EQ(usage_follows, c.status != 0);
    // The echo reply begins with the code it received, so the first word of the dump is 5. The
    // token words, a zero followed by the descriptor's string words, come next, and the case's
    // items follow them.
    EXPECT_EQ(dumped_words(result.out), std::vector<uint32_t>{5} + token_words(u"org.example.IAlpha") + c.items);
}

// Turns a brace list into a vector, so the fixture's operator+ can join it with other word lists.
std::vector<uint32_t> w(std::initializer_list<uint32_t> words) { return words; }
// The seven words an intent with no keys writes: absent action, data and type, flags 0, an absent
// component, and then the 0 and -1 that always follow.
const std::vector<uint32_t> EMPTY_INTENT = {ABSENT, ABSENT, ABSENT, 0, ABSENT, 0, ABSENT};

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Items, CallArgumentsTest,
    ::testing::Values(
        arguments_case_t{"no items", {}, {}, 0, ""},
        arguments_case_t{"integer, null, string", {"i32", "1", "null", "s16", "x"},
                         w({1, NULL_BINDER, 0}) + s16_words(u"x"), 0, ""},
        arguments_case_t{"integer with trailing letters", {"i32", "12abc"}, w({12}), 0, ""},
        arguments_case_t{"negative integer", {"i32", "-5"}, w({0xFFFFFFFB}), 0, ""},
        arguments_case_t{"integer of letters", {"i32", "abc"}, w({0}), 0, ""},
        // As the phone's 32-bit atoi reads them, on every ABI.
        arguments_case_t{"integer beyond 32 bits", {"i32", "4294967297"}, w({0x7FFFFFFF}), 0, ""},
        arguments_case_t{"integer below the 32-bit range", {"i32", "-4294967297"}, w({0x80000000}), 0, ""},
        arguments_case_t{"launch flags beyond 32 bits", {"intent", "launchFlags=99999999999"},
                         w({ABSENT, ABSENT, ABSENT, 0x7FFFFFFF, ABSENT, 0, ABSENT}), 0, ""},
        arguments_case_t{"empty string", {"s16", ""}, s16_words(u""), 0, ""},
        arguments_case_t{"string beyond ASCII", {"s16", "h\xC3\xA9\xF0\x9F\x98\x80"}, s16_words(u"h\u00e9\U0001F600"),
                         0, ""},
        arguments_case_t{"intent alone", {"intent"}, EMPTY_INTENT, 0, ""},
        arguments_case_t{"intent with every field",
                         {"intent", "action=a.b", "data=d", "type=t", "launchFlags=16", "component=c/d"},
                         s16_words(u"a.b") + s16_words(u"d") + s16_words(u"t") + w({16}) + s16_words(u"c/d") +
                             w({0, ABSENT}),
                         0, ""},
        arguments_case_t{"intent drops text after a second =", {"intent", "action=a=b"},
                         s16_words(u"a") + w({ABSENT, ABSENT, 0, ABSENT, 0, ABSENT}), 0, ""},
        arguments_case_t{"intent key without value", {"intent", "action"}, EMPTY_INTENT, 0, ""},
        arguments_case_t{"intent leading = makes the key", {"intent", "=x"}, EMPTY_INTENT, 0, ""},
        arguments_case_t{"intent later key wins", {"intent", "type=a", "type=b"},
                         w({ABSENT, ABSENT}) + s16_words(u"b") + w({0, ABSENT, 0, ABSENT}), 0, ""},
        arguments_case_t{"intent swallows later keywords", {"intent", "action=x", "i32", "5"},
                         s16_words(u"x") + w({ABSENT, ABSENT, 0, ABSENT, 0, ABSENT}), 0, ""},
        arguments_case_t{"launchFlags without value", {"intent", "launchFlags"}, EMPTY_INTENT, 0, ""},
        arguments_case_t{"launchFlags of letters", {"intent", "launchFlags=0x10"}, EMPTY_INTENT, 0, ""},
        arguments_case_t{"categories of any length",
                         {"intent", "categories=a,b,c,d,e,f,g,h,i,j,k,l,m,n,o,p,q,r,s,t,u,v,w,x,y,z", "type=t"},
                         w({ABSENT, ABSENT}) + s16_words(u"t") + w({0, ABSENT, 0, ABSENT}), 0, ""},
        arguments_case_t{"item before an intent", {"i32", "7", "intent"}, w({7}) + EMPTY_INTENT, 0, ""},
        arguments_case_t{"i32 as the last word", {"i32", "1", "i32"}, w({1}), 10,
                         "service: no integer supplied for 'i32'\n"},
        arguments_case_t{"s16 as the last word", {"s16"}, {}, 10, "service: no string supplied for 's16'\n"},
        arguments_case_t{"unknown item kind", {"null", "int", "3"}, w({NULL_BINDER, 0}), 10,
                         "service: unknown option int\n"},
        arguments_case_t{"keywords are case-sensitive", {"I32", "3"}, {}, 10, "service: unknown option I32\n"},
        arguments_case_t{"empty word ends an intent", {"intent", "action=x", "", "i32", "1"},
                         s16_words(u"x") + w({ABSENT, ABSENT, 0, ABSENT, 0, ABSENT}), 10,
                         "service: unknown option \n"},
        arguments_case_t{"all-= word ends an intent", {"intent", "===", "data=y"}, EMPTY_INTENT, 10,
                         "service: unknown option ===\n"}));
// clang-format on

}  // namespace
