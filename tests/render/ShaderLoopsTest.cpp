// Every loop of every shader in the game's shader package has a constant bound: a software rasterizer runs
// a program's loops per pixel, so a loop whose count comes from a target's size, a texel step or a uniform
// can hold the render thread for minutes at some window size (a step of 0, a size of 1). The only form
// allowed is a `for` over an int counter from one integer literal to another, stepped by one, whose body
// never writes the counter; `while` and `do` are refused.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <regex>
#include <string>

#include "../../tools/shaderpack/GameEffects.h"
#include "../support/PackagePrograms.h"
#include "render/ZqEffectTypes.h"
#include "render/ZqRenderStateBlock.h"

namespace ShaderLoopsTests {

// Loops this many times at most: more than any of the package's kernels, far below a stuck frame.
constexpr long kMostIterations = 256;

std::string WithoutComments(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text.compare(i, 2, "//") == 0) {
            while (i < text.size() && text[i] != '\n') ++i;
            out += '\n';
        } else if (text.compare(i, 2, "/*") == 0) {
            const size_t end = text.find("*/", i + 2);
            i = end == std::string::npos ? text.size() : end + 1;
            out += ' ';
        } else {
            out += text[i];
        }
    }
    return out;
}

bool IsNameChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
}

size_t SkipSpace(const std::string& t, size_t at) {
    while (at < t.size() && std::isspace(static_cast<unsigned char>(t[at])) != 0) ++at;
    return at;
}

// The position just past the bracket that closes the one at `open`; npos when it is never closed.
size_t PastClosing(const std::string& t, size_t open) {
    const char o = t[open], c = o == '(' ? ')' : '}';
    int depth = 0;
    for (size_t i = open; i < t.size(); ++i) {
        if (t[i] == o) ++depth;
        if (t[i] == c && --depth == 0) return i + 1;
    }
    return std::string::npos;
}

bool WordAt(const std::string& t, size_t at, const char* word) {
    const size_t n = std::char_traits<char>::length(word);
    return t.compare(at, n, word) == 0 && (at == 0 || !IsNameChar(t[at - 1])) &&
           (at + n >= t.size() || !IsNameChar(t[at + n]));
}

// The position just past the statement that starts at `at` (a block, a `for` or `if` with its statement,
// or one ending in ';').
size_t PastStatement(const std::string& t, size_t at) {
    at = SkipSpace(t, at);
    if (at >= t.size()) return t.size();
    if (t[at] == '{') return PastClosing(t, at);
    if (WordAt(t, at, "for") || WordAt(t, at, "if")) {
        const size_t open = t.find('(', at);
        if (open == std::string::npos) return t.size();
        const size_t header = PastClosing(t, open);
        if (header == std::string::npos) return t.size();
        size_t end = PastStatement(t, header);
        const size_t next = SkipSpace(t, end);
        if (WordAt(t, at, "if") && WordAt(t, next, "else")) end = PastStatement(t, next + 4);
        return end;
    }
    const size_t semicolon = t.find(';', at);
    return semicolon == std::string::npos ? t.size() : semicolon + 1;
}

// What is wrong with the loops of a GLSL text; empty when every loop has a constant bound.
std::string UnboundedLoop(const std::string& source) {
    const std::string t = WithoutComments(source);
    static const std::regex kInit(R"(^\s*int\s+([A-Za-z_]\w*)\s*=\s*(-?\d+)\s*$)");
    static const std::regex kCondition(R"(^\s*([A-Za-z_]\w*)\s*(<=|<|>=|>)\s*(-?\d+)\s*$)");
    static const std::regex kStep(R"(^\s*(?:(\+\+|--)\s*([A-Za-z_]\w*)|([A-Za-z_]\w*)\s*(\+\+|--))\s*$)");
    for (size_t at = 0; at < t.size(); ++at) {
        if (WordAt(t, at, "while") || WordAt(t, at, "do")) return "a while or do loop: " + t.substr(at, 60);
        if (!WordAt(t, at, "for")) continue;
        const size_t open = SkipSpace(t, at + 3);
        const size_t close = open < t.size() && t[open] == '(' ? PastClosing(t, open) : std::string::npos;
        if (close == std::string::npos) return "a for without its header: " + t.substr(at, 60);
        const std::string header = t.substr(open + 1, close - open - 2);
        const std::string loop = t.substr(at, close - at);
        const size_t first = header.find(';'), second = header.find(';', first + 1);
        if (first == std::string::npos || second == std::string::npos) return "a for header of no three parts: " + loop;
        std::smatch init, condition, step;
        const std::string initText = header.substr(0, first), conditionText = header.substr(first + 1, second - first - 1),
                          stepText = header.substr(second + 1);
        if (!std::regex_match(initText, init, kInit) || !std::regex_match(conditionText, condition, kCondition) ||
            !std::regex_match(stepText, step, kStep))
            return "a loop not from a literal to a literal by one: " + loop;
        const std::string counter = init[1];
        const std::string stepped = step[2].matched ? step[2].str() : step[3].str();
        const std::string direction = step[1].matched ? step[1].str() : step[4].str();
        if (condition[1] != counter || stepped != counter) return "a loop that tests or steps another name: " + loop;
        const long from = std::strtol(init[2].str().c_str(), nullptr, 10);
        const long to = std::strtol(condition[3].str().c_str(), nullptr, 10);
        const bool up = direction == "++";
        const std::string op = condition[2];
        if (up != (op[0] == '<')) return "a loop stepped away from its bound: " + loop;
        if ((up ? to - from : from - to) > kMostIterations) return "a loop of too many iterations: " + loop;
        // The body never writes the counter (the headers of loops inside it step their own).
        const size_t end = PastStatement(t, close);
        std::string body = t.substr(close, end - close);
        for (size_t f = 0; (f = body.find("for", f)) != std::string::npos; ++f) {
            if (!WordAt(body, f, "for")) continue;
            const size_t o = body.find('(', f);
            const size_t c = o == std::string::npos ? std::string::npos : PastClosing(body, o);
            if (c != std::string::npos) body.replace(o, c - o, c - o, ' ');
        }
        const std::regex write("(\\+\\+|--)\\s*" + counter + "\\b|\\b" + counter +
                               "\\s*(\\+\\+|--|[-+*/]?=(?!=))");
        if (std::regex_search(body, write)) return "a loop whose body writes its counter: " + loop;
    }
    return "";
}

TEST(ShaderLoops, TheCheckRefusesEveryLoopWithoutAConstantBound) {
    struct Case {
        const char* glsl;
        bool bounded;
    };
    const Case cases[] = {
        {"void main() { for (int i = 0; i < 8; ++i) s += t(i); }", true},
        {"void main() { for (int i = -7; i <= 7; i++) { s += w(i); } }", true},
        {"void main() { for (int y = -1; y <= 1; ++y)\n for (int x = -1; x <= 1; ++x) { s += f(x, y); } }", true},
        {"void main() { for (int i = 8; i > 0; --i) { if (i == 3) break; } }", true},
        {"// while (true) is only a comment\nvoid main() { for (int i = 0; i < 2; ++i) a = b; }", true},
        {"void main() { for (int i = 0; i < n; ++i) s += 1.0; }", false},
        {"void main() { for (int i = 0; i < int(1.0 / CAM_TEXEL.x); ++i) s += 1.0; }", false},
        {"void main() { for (float t = 0.0; t < 1.0; t += CAM_TEXEL.x) s += 1.0; }", false},
        {"void main() { for (int i = 0; i < 8; i += 2) s += 1.0; }", false},
        {"void main() { for (int i = 0; i < 8; --i) s += 1.0; }", false},
        {"void main() { for (int i = 0; i < 100000; ++i) s += 1.0; }", false},
        {"void main() { for (int i = 0; i < 8; ++i) { i -= 1; } }", false},
        {"void main() { for (int i = 0; i < 8; ++i) for (int j = 0; j < 2; ++j) i = j; }", false},
        {"void main() { float x = 0.0; while (x < 1.0) x += step; }", false},
        {"void main() { do { x += 1.0; } while (x < y); }", false},
    };
    for (const Case& c : cases) EXPECT_EQ(UnboundedLoop(c.glsl).empty(), c.bounded) << c.glsl;
}

TEST(ShaderLoops, EveryLoopOfEveryShaderInThePackageHasAConstantBound) {
    ZqEffectUtil::Initialize();
    ZqRenderStateBlock::Initialize();
    const ShaderPack::Package package = ShaderPack::BuildGamePackage();
    ASSERT_FALSE(package.mShaders.empty());
    size_t loops = 0;
    for (const ShaderPack::Shader& shader : package.mShaders) {
        const PackagePrograms::ShaderText text = PackagePrograms::ReadShader(shader);
        ASSERT_FALSE(text.mText.empty());
        EXPECT_EQ(UnboundedLoop(text.mText), "") << text.mText;
        for (size_t at = 0; (at = text.mText.find("for (", at)) != std::string::npos; ++at) ++loops;
    }
    // The blurs, kernels and searches are there to be checked.
    EXPECT_GT(loops, 0u);
}

}  // namespace ShaderLoopsTests
