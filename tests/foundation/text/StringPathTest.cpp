#include <gtest/gtest.h>

#include <string_view>

#include "../StringPrinting.h"
#include "foundation/text/String.h"

TEST(StringPath, PathParts) {
    struct Case {
        const char* text;
        const char* fileName;
        const char* pathName;
        const char* dirName;
        const char* extension;
    };
    const Case cases[] = {
        {"a/b\\c.d", "c.d", "a/b\\", "b", "d"},
        {"pack!dir/file.txt", "dir/file.txt", "pack!dir/", "dir", "txt"},
        {"name", "name", "", "name", ""},
        {"a/b/c.txt", "c.txt", "a/b/", "b", "txt"},
        {"c.txt", "c.txt", "", "c.txt", "txt"},
        {"dir.old/readme", "readme", "dir.old/", "dir.old", "old/readme"},
        {"archive.tar.gz", "archive.tar.gz", "", "archive.tar.gz", "gz"},
    };
    for (const Case& c : cases) {
        const String s(c.text);
        EXPECT_EQ(s.FileName(), c.fileName) << c.text;
        EXPECT_EQ(s.PathName(), c.pathName) << c.text;
        EXPECT_EQ(s.DirName(), c.dirName) << c.text;
        EXPECT_EQ(s.Extension(), c.extension) << c.text;
    }
    EXPECT_EQ(String("dir/scene.d3dmesh").FileNameWithoutExtension(), "scene");
    EXPECT_EQ(String("dir.x/scene").FileNameWithoutExtension(), "scene");
    EXPECT_TRUE(String("a\\b").HasFilePath());
    EXPECT_FALSE(String("ab").HasFilePath());
    EXPECT_EQ(String("abcdef").WithFinalNCharactersRemoved(2), "abcd");
    EXPECT_EQ(String("abc").WithFinalNCharactersRemoved(3), "");
}

TEST(StringPath, RemoveTopDirectory) {
    EXPECT_EQ(String("a/b/c/").RemoveTopDirectory(), "a/b/");
    EXPECT_EQ(String("a/b/c").RemoveTopDirectory(), "a/b/");
    EXPECT_EQ(String("a\\b\\c\\").RemoveTopDirectory(), "a\\b\\");
    EXPECT_EQ(String("").RemoveTopDirectory(), "");
}

TEST(StringPath, ExtensionEdits) {
    struct Case {
        const char* text;
        const char* ext;
        const char* result;
    };
    const Case cases[] = {
        {"scene.d3dmesh", ".prop", "scene.prop"},
        {"scene", "prop", "scene.prop"},
        {"scene.old.bak", "prop", "scene.old.prop"},
        {"scene", nullptr, "scene."},
        {"scene.x", "", "scene."},
    };
    for (const Case& c : cases) {
        String s(c.text);
        EXPECT_EQ(s.SetExtension(c.ext), c.result) << c.text;
    }
    EXPECT_EQ(String("a.b.c").RemoveAdditionalExtensions(), "a.b");
    EXPECT_EQ(String("a.b").RemoveAdditionalExtensions(), "a.b");
    EXPECT_EQ(String("dir.x/file.txt").RemoveExtension(), "dir.x/file");
    EXPECT_EQ(String("file").RemoveExtension(), "file");
    // The extension functions read the text only up to a NUL inside it.
    const String withNul("a.b\0c.d", 7);
    EXPECT_EQ(withNul.Extension(), "b");
    EXPECT_EQ(String(withNul).RemoveExtension(), "a");
    EXPECT_EQ(String(withNul).SetExtension("x"), "a.x");
}

TEST(StringPath, CharacterEdits) {
    EXPECT_EQ(String("a/b\\c").ForwardToBackSlashes(), "a\\b\\c");
    EXPECT_EQ(String("a/b\\c").BackSlashesToForward(), "a/b/c");
    EXPECT_EQ(String("a b  c").SpacesToUnderscores(), "a_b__c");
    EXPECT_EQ(String("C:\"x<y>\" *?.d/e\\9").FileSysLegalize(), "C__x_y_____.d/e\\9");
    EXPECT_EQ(String("a\\b\\\\c").EscapeSlashes(), "a\\\\b\\\\\\\\c");
    EXPECT_EQ(String("say \"hi\"").EscapeQuotes(), "say \\\"hi\\\"");
    EXPECT_EQ(String("a b%c d").URLEncode(), "a%20b%c%20d");
}

TEST(StringPath, WhitespaceEdits) {
    EXPECT_EQ(String("line\r\n\r\n").Chomp(), "line");
    EXPECT_EQ(String("\n").Chomp(), "");
    EXPECT_EQ(String(" a \tb ").RemoveWhitespace(), "a\tb");
    EXPECT_EQ(String(" \t\r\nab c\n\t ").RemoveSurroundingWhitespace(), "ab c");
    EXPECT_EQ(String(" \t ").RemoveSurroundingWhitespace(), "");
    EXPECT_EQ(String("ns:group|sub:inner|mesh").RemoveMayaNamespace(), "mesh");
    EXPECT_EQ(String("a|b:c").RemoveMayaNamespace(), "c");
    EXPECT_EQ(String("  a\tbc").CountWords(), 2);
    EXPECT_EQ(String("").CountWords(), 0);
    EXPECT_EQ(String(" one\vtwo\fthree ").CountWords(), 3);
}

TEST(StringPath, OccurrenceEdits) {
    EXPECT_EQ(String("<s>This is<s> sss<s>").RemoveAllOccurrences("<s>"), "This is sss");
    EXPECT_EQ(String("aaaa").RemoveAllOccurrences("aa"), "");
    EXPECT_EQ(String("abc").RemoveAllOccurrences(""), "abc");
    EXPECT_EQ(String("aaa").ReplaceAllOccurrences("a", "aa"), "aaaaaa");
    EXPECT_EQ(String("x.y.z").ReplaceAllOccurrences(".", "::"), "x::y::z");
    EXPECT_EQ(String("ab").ReplaceAllOccurrences("abc", ""), "ab");
    EXPECT_EQ(String("abc").ReplaceAllOccurrences("", "x"), "abc");  // an empty search text changes nothing
    String self("abab");
    EXPECT_EQ(self.ReplaceAllOccurrences("b", self.substr(0, 2)), "aabaab");
}

// Arguments that view the string itself: each edit works from the text as it was when called, though
// the edit moves the bytes it views or (by growing) frees the block they lie in.
TEST(StringPath, ArgumentsThatViewTheStringItself) {
    String grows("xyz-xyz-xyz-xyz-xyz-xyz");  // in a heap block, which the replacement outgrows
    EXPECT_EQ(grows.ReplaceAllOccurrences(std::string_view(grows).substr(0, 3), "0123456789"),
              "0123456789-0123456789-0123456789-0123456789-0123456789-0123456789");
    String inPlace("abcabc");
    EXPECT_EQ(inPlace.ReplaceAllOccurrences(std::string_view(inPlace).substr(0, 2), "X"), "XcXc");
    String both("a.b.a");
    EXPECT_EQ(both.ReplaceAllOccurrences(std::string_view(both).substr(0, 1), std::string_view(both)),
              "a.b.a.b.a.b.a");

    String removed("abcab");
    EXPECT_EQ(removed.RemoveAllOccurrences(std::string_view(removed).substr(0, 2)), "c");

    String full("abcdefghijklmnopqrstuvwxyz01234");  // 31 bytes: the block is full
    ASSERT_EQ(full.size(), full.capacity());
    EXPECT_EQ(full.SetExtension(full.c_str() + 26), "abcdefghijklmnopqrstuvwxyz01234.01234");

    String delimited("x<>y<>z<>");
    EXPECT_EQ(delimited.RemoveDelimited(delimited.c_str() + 7, ">", false), "xyz");
}

TEST(StringPath, Identifiers) {
    EXPECT_EQ(String("foo.x").ReplaceAllIdentifiers("foo", "bar"), "bar.x");
    EXPECT_EQ(String("food").ReplaceAllIdentifiers("foo", "bar"), "food");
    EXPECT_EQ(String("a_foo").ReplaceAllIdentifiers("foo", "bar"), "a_bar");
    EXPECT_EQ(String("foo foofoo foo").ReplaceAllIdentifiers("foo", "bar"), "bar foofoo bar");
    EXPECT_EQ(String("foo$ foo").ReplaceAllIdentifiers("foo", "bar", "$"), "foo$ bar");
    EXPECT_EQ(String("a. a.b").ReplaceAllIdentifiers("a.", "X"), "X Xb");  // ends in '.': every occurrence
    EXPECT_EQ(String("abc").ReplaceAllIdentifiers("", "X"), "abc");

    EXPECT_TRUE(String("foofoo").ContainsIdentifiers("foo"));
    EXPECT_FALSE(String("food").ContainsIdentifiers("foo"));
    EXPECT_TRUE(String("x foo").ContainsIdentifiers("foo"));
    EXPECT_FALSE(String("foo$").ContainsIdentifiers("foo", "$"));
}

TEST(StringPath, RemoveDelimited) {
    struct Case {
        const char* text;
        const char* open;
        const char* close;
        bool trim;
        const char* result;
    };
    const Case cases[] = {
        {"Hello [aside] world", "[", "]", true, "Hello world"},
        {"End. [aside] Next", "[", "]", true, "End.  Next"},
        {"Hello [aside] world", "[", "]", false, "Hello  world"},
        {"a [x]  [y] b", "[", "]", true, "a b"},
        {"[x]tail", "[", "]", true, "tail"},
        {"no close [here", "[", "]", true, "no close [here"},
        {"<<a>>b<<c>>", "<<", ">>", false, "b"},
        {"[]", "[", "]", false, ""},
        {"abc", "", "", false, ""},
    };
    for (const Case& c : cases) {
        String s(c.text);
        EXPECT_EQ(s.RemoveDelimited(c.open, c.close, c.trim), c.result) << c.text;
    }
}
