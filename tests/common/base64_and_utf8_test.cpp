/*
 * Checks the Base64 codec and the strict UTF-8 check against tables of literal inputs, each row
 * run under a SCOPED_TRACE so that a failure names it. One Base64 table is run both ways in both
 * alphabets, and a second holds texts that must decode to nothing. The UTF-8 tests judge whole
 * strings first, then feed a Utf8Check in pieces, where add answers for the bytes so far and
 * complete tells whether a sequence is still open.
 */
#include "common/base64.h"
#include "common/utf8.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace vedurix {
namespace {

struct Base64Case {
    const char *name;
    // Needs an explicit length when it holds NUL bytes: the literal alone would end at its first
    // NUL and give an empty string.
    std::string bytes;
    std::string standard;
    std::string url;
};

// RFC 4648's vectors, and bytes whose digits differ between the alphabets.
const Base64Case base64Cases[] = {
    {"empty", "", "", ""},
    {"one byte", "f", "Zg==", "Zg"},
    {"two bytes", "fo", "Zm8=", "Zm8"},
    {"three bytes", "foo", "Zm9v", "Zm9v"},
    {"four bytes", "foob", "Zm9vYg==", "Zm9vYg"},
    {"five bytes", "fooba", "Zm9vYmE=", "Zm9vYmE"},
    {"six bytes", "foobar", "Zm9vYmFy", "Zm9vYmFy"},
    {"digits 62 and 63", std::string("\xfb\xff\xbf", 3), "+/+/", "-_-_"},
    {"zero bytes", std::string("\0\0", 2), "AAA=", "AAA"},
};

// The bytes fb ff bf split into the six-bit groups 62, 63, 62, 63, which give +/+/ in one alphabet
// and -_-_ in the other.
TEST(Base64, EncodesAndDecodesBothAlphabets) {
    for (const Base64Case &c : base64Cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(base64Encode(c.bytes), c.standard);
        EXPECT_EQ(base64Encode(c.bytes, Base64Alphabet::url), c.url);
        EXPECT_EQ(base64Decode(c.standard), std::optional<std::string>(c.bytes));
        EXPECT_EQ(base64Decode(c.url, Base64Alphabet::url), std::optional<std::string>(c.bytes));
    }
}

TEST(Base64, RefusesWhatIsNotStrictlyItsAlphabet) {
    struct Refused {
        const char *name;
        std::string text;
        Base64Alphabet alphabet;
    };
    // One byte fills 8 of the 12 bits in two digits, so the last four must be zero: g is 100000,
    // but h is 100001 and leaves a stray bit. Accepting Zh== would give the byte f a second
    // spelling beside Zg==.
    const Refused refused[] = {
        {"a group cut short", "Zm9", Base64Alphabet::standard},
        {"padding in the middle", "Zg==Zm9v", Base64Alphabet::standard},
        {"three padding characters", "Z===", Base64Alphabet::standard},
        {"a digit after padding", "Zg=v", Base64Alphabet::standard},
        {"white space", "Zm9v YmFy", Base64Alphabet::standard},
        {"a line break", "Zm9v\nYmFy", Base64Alphabet::standard},
        {"the URL digits in the standard alphabet", "-_-_", Base64Alphabet::standard},
        {"the standard digits in the URL alphabet", "+/+/", Base64Alphabet::url},
        {"padding in the URL alphabet", "Zg==", Base64Alphabet::url},
        {"one digit alone", "Zm9vY", Base64Alphabet::url},
        {"unused bits set after one byte", "Zh==", Base64Alphabet::standard},
        {"unused bits set after two bytes", "Zm9=", Base64Alphabet::standard},
        {"unused bits set in the URL alphabet", "Zh", Base64Alphabet::url},
        {"a byte outside ASCII", "Zm9\xc3\xa5", Base64Alphabet::standard},
    };
    for (const Refused &c : refused) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(base64Decode(c.text, c.alphabet), std::nullopt);
    }
}

TEST(StrictUtf8, AcceptsWellFormedTextAndRefusesEveryIllFormedSequence) {
    struct Case {
        const char *name;
        std::string bytes;
        bool valid;
    };
    // Valid and refused rows sit on both sides of a limit: ed 9f bf is U+D7FF and ed a0 80 would
    // be U+D800. The literal cut by ASCII is written in two parts because a hex escape would
    // otherwise take the letter a as another digit.
    const Case cases[] = {
        {"empty", "", true},
        {"ASCII longer than a word", "Avverkning 12, Åsen", true},
        {"two-byte letters", "\xc3\xa5\xc3\xa4\xc3\xb6", true},
        {"three bytes, the last before the surrogates", "\xed\x9f\xbf", true},
        {"four bytes, the last code point", "\xf4\x8f\xbf\xbf", true},
        {"a multi-byte letter after eight ASCII bytes", "abcdefgh\xc3\xa5", true},
        {"a lone continuation byte", "\x80", false},
        {"an overlong two-byte form", "\xc0\xaf", false},
        {"an overlong three-byte form", "\xe0\x80\xaf", false},
        {"an overlong four-byte form", "\xf0\x80\x80\xaf", false},
        {"a surrogate", "\xed\xa0\x80", false},
        {"past U+10FFFF", "\xf4\x90\x80\x80", false},
        {"a lead byte that never starts a sequence", "\xf8\x88\x80\x80\x80", false},
        {"a sequence cut at the end", "abc\xe2\x82", false},
        {"a sequence cut by ASCII",
         "\xe2\x82"
         "a",
         false},
        {"an ill-formed byte after eight ASCII bytes", "abcdefgh\xff", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(isStrictUtf8(c.bytes), c.valid);
    }
}

TEST(StrictUtf8, ASequenceMaySpanTwoPiecesButNotEndTheLast) {
    const auto feed = [](Utf8Check &check, std::string_view piece) {
        return check.add(reinterpret_cast<const unsigned char *>(piece.data()), piece.size());
    };
    Utf8Check split;
    EXPECT_TRUE(feed(split, "Åsen \xe2\x82"));
    EXPECT_FALSE(split.complete());
    EXPECT_TRUE(feed(split, "\xac 12"));
    EXPECT_TRUE(split.complete());

    Utf8Check surrogate;
    // A lone ed may still become a valid letter, but only 80 to 9f may follow it, so the check
    // must carry the lead byte over to the next piece, not just a count of missing bytes.
    EXPECT_TRUE(feed(surrogate, "abc\xed"));
    EXPECT_FALSE(feed(surrogate, "\xa0\x80"));
}

} // namespace
} // namespace vedurix
