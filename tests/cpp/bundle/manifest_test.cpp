// Reading "manifest.json": both forms, member rules, strict JSON, byte order of file names.
#include <gtest/gtest.h>

#include "bundle/manifest.h"

namespace {

using bundle::parse_manifest;
using Files = std::map<std::string, std::string>;

TEST(ParseManifest, AcceptedForms) {
  struct Case {
    const char* what;
    std::string text;
    std::string version;
    std::optional<std::string> min_loader;
    Files files;
  };
  // The array form is [version, min_loader, files] with exactly three items. In the object form,
  // member order, white space around the value and unknown members of any type do not matter.
  // Files compare as a std::map, so the order in the text is irrelevant.
  const Case cases[] = {
      {"object", R"({"version":"1.8.0","min_loader":"0.2.0","files":{"a.js":"x"}})", "1.8.0", "0.2.0",
       {{"a.js", "x"}}},
      {"any member order, min_loader missing", R"( {"files":{},"version":"1"} )", "1", std::nullopt, {}},
      {"min_loader null", R"({"version":"1","min_loader":null,"files":{}})", "1", std::nullopt, {}},
      {"extra members of any type dropped",
       R"({"version":"1","extra":{"version":[1,{"files":2}]},"n":-1.5e3,"t":true,"z":null,"files":{}})",
       "1", std::nullopt, {}},
      {"array form", R"(["2.0.0",null,{"b":"2","a":"1"}])", "2.0.0", std::nullopt, {{"a", "1"}, {"b", "2"}}},
      {"array form with min_loader", "\r\n\t[\"2\", \"0.1\", {}]\n", "2", "0.1", {}},
      {"repeated file name keeps the last", R"({"version":"1","files":{"a":"first","a":"second"}})", "1",
       std::nullopt, {{"a", "second"}}},
      {"escapes decoded", R"({"version":"1\u002e0","files":{"\u00e9":"\ud83d\ude97"}})", "1.0", std::nullopt,
       {{"\xC3\xA9", "\xF0\x9F\x9A\x97"}}},
  };
  // ASSERT ends the test at the first text that does not parse, since m is dereferenced below.
  for (const auto& c : cases) {
    const auto m = parse_manifest(c.text);
    ASSERT_TRUE(m) << c.what;
    EXPECT_EQ(m->version, c.version) << c.what;
    EXPECT_EQ(m->min_loader, c.min_loader) << c.what;
    EXPECT_EQ(m->files, c.files) << c.what;
  }
}

// std::string compares chars as unsigned bytes. So Z (0x5A) sorts before _ (0x5F), lowercase names
// follow both, and the two-byte UTF-8 name starting with 0xC3 comes last.
TEST(ParseManifest, FilesAreInUtf8ByteOrder) {
  const auto m = parse_manifest(
      R"({"version":"1","files":{"js/app.js":"1","index.html":"2","Z.txt":"3","\u00e9":"4","_":"5"}})");
  ASSERT_TRUE(m);
  std::vector<std::string> names;
  for (const auto& entry : m->files) names.push_back(entry.first);
  const std::vector<std::string> expected = {"Z.txt", "_", "index.html", "js/app.js", "\xC3\xA9"};
  EXPECT_EQ(names, expected);
}

// Known members may not repeat, although repeated file names are accepted. JSON is read strictly,
// so a byte-order mark, a form feed, a comment, single quotes or a trailing comma all fail.
TEST(ParseManifest, Refused) {
  const std::pair<const char*, std::string> cases[] = {
      {"empty", ""},
      {"white space only", " \n"},
      {"byte-order mark", "\xEF\xBB\xBF{\"version\":\"1\",\"files\":{}}"},
      {"scalar", "\"1.0\""},
      {"version twice", R"({"version":"1","version":"1","files":{}})"},
      {"files twice", R"({"version":"1","files":{},"files":{}})"},
      {"min_loader twice", R"({"version":"1","min_loader":null,"min_loader":null,"files":{}})"},
      {"files missing", R"({"version":"1"})"},
      {"version missing", R"({"files":{}})"},
      {"version a number", R"({"version":1,"files":{}})"},
      {"min_loader a number", R"({"version":"1","min_loader":2,"files":{}})"},
      {"files an array", R"({"version":"1","files":[]})"},
      {"file digest a number", R"({"version":"1","files":{"a":1}})"},
      {"file digest null", R"({"version":"1","files":{"a":null}})"},
      {"file digest an object", R"({"version":"1","files":{"a":{}}})"},
      {"text after the brace", R"({"version":"1","files":{}} x)"},
      {"second value", R"({"version":"1","files":{}}{})"},
      {"trailing comma", R"({"version":"1","files":{},})"},
      {"array of two", R"(["1",null])"},
      {"array of four", R"(["1",null,{},1])"},
      {"array with files not an object", R"(["1",null,[]])"},
      {"array with version null", R"([null,null,{}])"},
      {"raw control character", "{\"version\":\"1\t\",\"files\":{}}"},
      {"invalid UTF-8", "{\"version\":\"\xFF\",\"files\":{}}"},
      {"lone surrogate escape", R"({"version":"\ud800","files":{}})"},
      {"single quotes", "{'version':'1','files':{}}"},
      {"comment", "{\"version\":\"1\",/*x*/\"files\":{}}"},
      {"unclosed", R"({"version":"1","files":{})"},
      {"form feed as white space", "\f{\"version\":\"1\",\"files\":{}}"},
  };
  // Each text must give no manifest at all.
  for (const auto& [what, text] : cases) {
    EXPECT_FALSE(parse_manifest(text)) << what;
  }
}

// The nested arrays sit in a member that is dropped, but the parser must still walk all 100000
// levels and finish.
TEST(ParseManifest, DeepNestingInAnIgnoredMemberIsHandled) {
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  EXPECT_TRUE(parse_manifest("{\"version\":\"1\",\"x\":" + deep + ",\"files\":{}}"));
  // The same depth left unclosed runs to the end of the text and must give no manifest.
  EXPECT_FALSE(parse_manifest("{\"version\":\"1\",\"x\":" + std::string(100000, '[') + ",\"files\":{}}"));
}

}  // namespace
