/*
 * Exercises small, independent helpers from the common library, each test feeding one helper a
 * table of inputs and comparing against exact expected text or values. No test shares state with
 * another; the only files used are temporary folders holding a sample release file. Several
 * helpers report failure as an empty optional, and the JSON ones also fill an error text, so a
 * test checks both the result and whether that text is empty.
 */
#include "TempDir.h"
#include "common/Base64.h"
#include "common/BundleInfo.h"
#include "common/HVError.h"
#include "common/IpLiteral.h"
#include "common/Json.h"
#include "common/SystemInfo.h"
#include "common/TextDescription.h"

#include <fstream>
#include <gtest/gtest.h>
#include <vector>

// Raw lengths of zero to four bytes cover no, one and two padding characters, and the last input,
// built with an explicit length of 3, keeps a NUL and high bytes that a C string would cut.
TEST(Base64, RoundTripsAndRejectsMalformedText) {
    for (const std::string& raw :
         std::vector<std::string>{"", "f", "fo", "foo", "foob", std::string("\0\xff\x10", 3)})
        EXPECT_EQ(hv::base64Decode(hv::base64Encode(raw)), raw);
    EXPECT_EQ(hv::base64Encode("foob"), "Zm9vYg==");
    // Each bad text must be refused whole rather than partly decoded: a length that is not a
    // multiple of four, a character outside the alphabet, padding in the wrong place, a trailing
    // newline.
    for (const char* bad : {"Zm9", "Zm9v!g==", "Zg=a", "Zh==", "=Zg=", "Zm9v\n"})
        EXPECT_EQ(hv::base64Decode(bad), std::nullopt) << bad;
}

TEST(IpLiteral, WholeTextIsOneAddressOfItsFamily) {
    using namespace std::string_view_literals;
    // Each row gives the expected answer for both families, and the combined check must equal
    // their OR, so leading zeros, prefixes, brackets, zone suffixes and surrounding spaces make a
    // text no address at all.
    struct Case {
        std::string_view text;
        bool v4, v6;
    } cases[] = {
        {"10.64.0.1", true, false},
        {"255.255.255.255", true, false},
        {"fd00::1", false, true},
        {"::ffff:192.0.2.1", false, true},
        {"", false, false},
        {"256.1.1.1", false, false},
        {"10.64.0", false, false},
        {"010.64.0.1", false, false},
        {" 10.64.0.1", false, false},
        {"10.64.0.1/32", false, false},
        {"[fd00::1]", false, false},
        {"fe80::1%eth0", false, false},
        {"example.org", false, false},
        {"10.64.0.1\0junk"sv, false, false}, // inet_pton would stop at the NUL
        {"fd00::1\0"sv, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text));
        EXPECT_EQ(hv::isIPv4Literal(c.text), c.v4);
        EXPECT_EQ(hv::isIPv6Literal(c.text), c.v6);
        EXPECT_EQ(hv::isIPAddressLiteral(c.text), c.v4 || c.v6);
    }
}

TEST(JsonTextDictionary, OnlyObjectsOfTextsPass) {
    std::string error;
    auto one = hv::jsonTextDictionary(R"({"ip":"10.0.0.2"})", &error);
    ASSERT_TRUE(one);
    EXPECT_EQ(one->at("ip"), "10.0.0.2");
    EXPECT_EQ(hv::jsonTextDictionary(R"({"a":"x","n":1})", &error), std::nullopt);
    EXPECT_EQ(hv::jsonTextDictionary(R"(["a"])", &error), std::nullopt);
    EXPECT_TRUE(error.empty()); // valid JSON of the wrong shape is no parse error
    // Only this input fails to parse at all, so only here is error filled.
    EXPECT_EQ(hv::jsonTextDictionary("not json", &error), std::nullopt);
    EXPECT_FALSE(error.empty());
}

// Text nested deeply enough used to end the process on the parser's stack: now it is refused like any
// malformed text, at the first level past the bound.
TEST(ParseJson, NestingAndSizeAreBounded) {
    // Builds depth copies of open, a single 1, then depth copies of close; nested(2, "[", "]")
    // gives "[[1]]".
    auto nested = [](std::size_t depth, const std::string& open, const std::string& close) {
        std::string text;
        for (std::size_t i = 0; i < depth; ++i)
            text += open;
        text += "1";
        for (std::size_t i = 0; i < depth; ++i)
            text += close;
        return text;
    };
    // The default bound is read from JsonLimits, so the at-bound and one-past rows follow it if it
    // changes.
    const std::size_t bound = hv::JsonLimits().maxDepth;
    const struct {
        const char* name;
        std::string text;
        bool parses;
    } cases[] = {
        {"arrays 200,000 deep", nested(200000, "[", "]"), false},
        {"objects 200,000 deep", nested(200000, "{\"a\":", "}"), false},
        {"an answer whose list is 200,000 deep", "{\"data\":{\"servers\":" + nested(200000, "[", "]") + "}}",
         false},
        {"arrays at the bound", nested(bound, "[", "]"), true},
        {"arrays one past the bound", nested(bound + 1, "[", "]"), false},
        {"brackets inside a text are no nesting", "[\"" + std::string(200000, '[') + "\"]", true},
    };
    for (const auto& c : cases) {
        std::string error;
        const auto parsed = hv::parseJson(c.text, &error);
        EXPECT_EQ(parsed.has_value(), c.parses) << c.name;
        // A missing result must always come with an error text and a parsed one with none.
        EXPECT_EQ(error.empty(), c.parses) << c.name << ": " << error;
    }

    std::string error;
    // "[1,2,3]" is 7 bytes, so a limit of 6 refuses it with a message naming the limit while a
    // limit of 7 accepts it; the size limit is inclusive.
    EXPECT_EQ(hv::parseJson("[1,2,3]", &error, {.maxDepth = 8, .maxBytes = 6}), std::nullopt);
    EXPECT_NE(error.find("larger than 6 bytes"), std::string::npos) << error;
    EXPECT_TRUE(hv::parseJson("[1,2,3]", &error, {.maxDepth = 8, .maxBytes = 7}));
}

TEST(HVError, AppBuilderUsesItsDomainAndDropsTheUnderlyingError) {
    const hv::HVError underlying = hv::HVError::fromText("disk full");
    // Passing an underlying error makes no difference here: the result equals the one built
    // without it and keeps no underlying description.
    const auto with = hv::HVError::create(-10013, "d", "r", "s", &underlying);
    EXPECT_EQ(with, hv::HVError::create(-10013, "d", "r", "s"));
    EXPECT_EQ(with.domain, "Halvern Error Doamin");
    EXPECT_EQ(with.code, -10013);
    EXPECT_EQ(with.reason, "r");
    EXPECT_EQ(with.suggestion, "s");
    EXPECT_EQ(with.underlyingDescription, std::nullopt);
}

TEST(HVError, ToolBuilderUsesTheBundleIdentifierAndKeepsTheUnderlyingText) {
    const hv::HVError underlying = hv::HVError::fromText("disk full");
    const auto with = hv::HVError::createForTool(7, "d", "r", "s", &underlying);
    // The tool builder takes its domain from the generated bundle identifier and keeps the
    // underlying text; with no underlying error it holds an empty string, not nullopt as the app
    // builder gives.
    EXPECT_EQ(with.domain, hv::BundleInfo::main().identifier);
    EXPECT_EQ(with.underlyingDescription, "disk full");
    EXPECT_EQ(hv::HVError::createForTool(7, "d", "r", "s").underlyingDescription, "");
    EXPECT_EQ(with.localizedDescription(), "d");

    const auto text = hv::HVError::fromText("Invalid key");
    EXPECT_EQ(text.localizedDescription(), "Invalid key");
    EXPECT_EQ(text.reason, std::nullopt);
    EXPECT_EQ(text.suggestion, std::nullopt);
}

TEST(BundleInfo, GeneratedForEachProgram) {
    const auto& info = hv::BundleInfo::main();
    // The expected values are this test program's own name and identifier, so these checks hold
    // only when run from this binary.
    EXPECT_EQ(info.name, "hv_common_tests");
    EXPECT_EQ(info.identifier, "org.halvern.tests.hv_common_tests");
    EXPECT_FALSE(info.version.empty());
}

// How the system is named to the service (User-Agent) and to a person (logs, the support e-mail).
TEST(SystemInfo, NamesTheDistributionAndItsVersionFromOsRelease) {
    // Each row is an os-release text with the display name and the token made from it.
    struct Case {
        const char* file;
        const char* name;
        const char* token;
    } cases[] = {
        {"NAME=\"Debian GNU/Linux\"\nID=debian\nVERSION_ID=\"12\"\nVERSION_CODENAME=bookworm\n",
         "Debian GNU/Linux 12", "debian-12"},
        {"# a comment\nNAME='Ubuntu'\nID=ubuntu\nVERSION_ID=22.04\n", "Ubuntu 22.04", "ubuntu-22.04"},
        // Debian testing has no VERSION_ID, only its code name.
        {"NAME=\"Debian GNU/Linux\"\nID=debian\nVERSION_CODENAME=trixie\n", "Debian GNU/Linux trixie",
         "debian-trixie"},
        {"NAME=\"My \\\"Own\\\" OS\"\nID=my os\nVERSION_ID=1/2\n", "My \"Own\" OS 1/2", "my_os-1_2"},
        {"", "Linux", "linux"},
    };
    // The token lowercases ID, turns spaces and slashes into underscores and joins it to
    // VERSION_ID, or the code name when that is absent, with a hyphen: "my os" and "1/2" give
    // "my_os-1_2". The name unquotes single or double quotes and unescapes \"; an empty file gives
    // "Linux" and "linux".
    for (const auto& c : cases) {
        TempDir dir;
        std::ofstream(dir.path / "os-release") << c.file;
        const hv::OsRelease os = hv::osReleaseFrom(dir.path / "os-release");
        EXPECT_EQ(hv::systemName(os), c.name) << c.file;
        EXPECT_EQ(hv::systemToken(os), c.token) << c.file;
    }
    TempDir none;
    // A missing file is treated like an empty one.
    EXPECT_EQ(hv::systemName(hv::osReleaseFrom(none.path / "missing")), "Linux");
    EXPECT_FALSE(hv::hardwareName().empty());
}

TEST(TextDescription, AnOptionalTextReadsAsItsLiteralOrNil) {
    EXPECT_EQ(hv::optionalDescription(std::nullopt), "nil");
    EXPECT_EQ(hv::optionalDescription("/home/a b/x.log"), "\"/home/a b/x.log\"");
    EXPECT_EQ(hv::optionalDescription(std::string("a\"\\\n\t\x1b", 6)), "\"a\\\"\\\\\\n\\t\\u{1B}\"");
}
