/*
 * Turns a string into placed runs of one font each. LayOutText splits the text at line feeds and
 * makes a Paragraph of each piece, which decodes it and picks a font for each character. When
 * wrapping, BreakLines cuts the piece into ranges by measuring, and each range becomes a line with
 * its runs. Positions first count from zero; a last pass shifts them, as alignment needs the
 * finished height and line widths. The indices passed between these steps count characters, not
 * bytes.
 */
#include "engine/ui/TextLayout.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "engine/IcuLibrary.h"
#include "engine/Log.h"
#include "engine/Text.h"
#include "engine/TtfLibrary.h"

namespace engine::ui {

namespace {

struct Char {
    char32_t codePoint;
    size_t begin, end;  // bytes of the paragraph
    int font;           // index into the paragraph's fonts; -1: none opens
};

bool IsSpace(char32_t c) { return c == ' ' || c == '\t' || c == 0x3000; }

// One piece of text without line feeds. It holds a view and not a copy, so the string behind it
// must outlive it; in LayOutText that is valid.
class Paragraph {
public:
    Paragraph(std::string_view text, const std::shared_ptr<Font>& primary, int size)
        : text_(text), size_(size), fonts_{primary, Font::Default(), Font::Fallback()} {
        for (size_t pos = 0; pos < text.size();) {
            const Utf8Char u = DecodeUtf8(text, pos, Utf8Malformed::Replace);
            chars_.push_back({u.codePoint, pos, pos + u.size, Pick(u.codePoint)});
            pos += u.size;
        }
    }

    size_t size() const { return chars_.size(); }
    bool IsSpaceAt(size_t i) const { return IsSpace(chars_[i].codePoint); }

    // The width of characters [a, b), measured run by run as they are drawn.
    float Measure(size_t a, size_t b) const {
        float width = 0;
        ForEachRun(a, b, [&](const std::shared_ptr<Font>&, const std::string& run, int w) {
            (void)run;
            width += static_cast<float>(w);
        });
        return width;
    }

    // each(font, text, width) for the runs of one font in characters [a, b).
    template <class F>
    void ForEachRun(size_t a, size_t b, F each) const {
        while (a < b) {
            size_t e = a + 1;
            while (e < b && chars_[e].font == chars_[a].font) ++e;
            // Characters that no font opens for are passed over: they add no width and no run, yet
            // they stay in the line's text.
            if (chars_[a].font >= 0) {
                const std::shared_ptr<Font>& font = fonts_[static_cast<size_t>(chars_[a].font)];
                const std::string run(Text(a, e));
                int w = 0, h = 0;
                TtfLibrary::Get()->SizeUTF8(font->Face(size_), run.c_str(), &w, &h);
                each(font, run, w);
            }
            a = e;
        }
    }

    std::string_view Text(size_t a, size_t b) const {
        // The empty range is answered first, because chars_[b - 1] would be out of bounds when b
        // is 0.
        return a >= b ? std::string_view() : text_.substr(chars_[a].begin, chars_[b - 1].end - chars_[a].begin);
    }

    // Character indices where a line may start, in order, from Unicode's line breaking.
    std::vector<size_t> BreakOpportunities() const {
        std::vector<size_t> out;
        const IcuLibrary* icu = IcuLibrary::Get();
        if (icu == nullptr) {
            static bool said = false;
            if (!said) Log::Error("Text: lines break at the box's edge only: " + IcuLibrary::Error());
            said = true;
            return out;
        }
        std::u16string units;
        // ICU counts UTF-16 units while lines count characters. For 'a', U+1F600, 'b' there are
        // four units and charAt is 0, 1, 1, 2, so a break at offset 3 means character 2.
        std::vector<size_t> charAt;  // UTF-16 offset -> character index
        for (size_t i = 0; i < chars_.size(); ++i) {
            const char32_t c = chars_[i].codePoint;
            if (c >= 0x10000) {
                // A surrogate pair: U+1F600 less 0x10000 is 0xF600, whose high bits 0x3D give
                // 0xD83D and whose low ten bits 0x200 give 0xDE00.
                units.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
                units.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
                charAt.push_back(i);
            } else {
                units.push_back(static_cast<char16_t>(c));
            }
            charAt.push_back(i);
        }
        UErrorCode status = U_ZERO_ERROR;
        UBreakIterator* it = icu->breakOpen(UBRK_LINE, "", reinterpret_cast<const UChar*>(units.data()),
                                            static_cast<int32_t>(units.size()), &status);
        if (U_FAILURE(status) || it == nullptr) {
            if (it != nullptr) icu->breakClose(it);
            return out;
        }
        // The break at the very end is left out, as charAt has no entry for it; BreakLines adds
        // the paragraph's end itself.
        for (int32_t at = icu->breakNext(it); at != UBRK_DONE && static_cast<size_t>(at) < units.size();
             at = icu->breakNext(it))
            out.push_back(charAt[static_cast<size_t>(at)]);
        icu->breakClose(it);
        return out;
    }

private:
    // The first font that has the character; without any, the first that opens (its missing
    // glyph shows).
    int Pick(char32_t c) const {
        for (size_t i = 0; i < fonts_.size(); ++i)
            if (fonts_[i]->Provides(size_, c)) return static_cast<int>(i);
        for (size_t i = 0; i < fonts_.size(); ++i)
            if (fonts_[i]->Face(size_) != nullptr) return static_cast<int>(i);
        return -1;
    }

    std::string_view text_;
    int size_;
    std::array<std::shared_ptr<Font>, 3> fonts_;
    std::vector<Char> chars_;
};

// [begin, end) of each line of the paragraph.
std::vector<std::pair<size_t, size_t>> BreakLines(const Paragraph& p, float maxWidth) {
    // Greedy: a line takes in segments while they fit. start is the line's first character and
    // segBegin the latest place it may end. With 10 pixels a character, "aa bb cc" in 50 has
    // bounds 3, 6 and 8: up to 6 the visible part is 5 characters, 50 wide, and fits; up to 8 it
    // is 80, so [0, 6) is closed and [6, 8) is the last line.
    std::vector<std::pair<size_t, size_t>> lines;
    std::vector<size_t> bounds = p.BreakOpportunities();
    bounds.push_back(p.size());
    size_t start = 0, segBegin = 0;
    for (size_t segEnd : bounds) {
        size_t visible = segEnd;  // spaces that end a segment may hang past the edge
        while (visible > segBegin && p.IsSpaceAt(visible - 1)) --visible;
        // start < segBegin keeps an empty line from being closed when the line's first segment is
        // itself too wide; the loop below splits that one.
        if (p.Measure(start, visible) > maxWidth && start < segBegin) {
            lines.emplace_back(start, segBegin);
            start = segBegin;
        }
        // A word wider than the box breaks where it reaches the edge, a character at least a line.
        while (visible > start + 1 && p.Measure(start, visible) > maxWidth) {
            // Starting one past start takes at least one character each time, so a box narrower
            // than a glyph cannot loop forever.
            size_t k = start + 1;
            while (k + 1 < visible && p.Measure(start, k + 1) <= maxWidth) ++k;
            lines.emplace_back(start, k);
            start = k;
        }
        segBegin = segEnd;
    }
    // The rest is added even when empty, so a blank paragraph gives the range [0, 0) and still
    // becomes a line.
    lines.emplace_back(start, p.size());
    return lines;
}

float Aligned(float box, float extent, int align) {
    // The callers cast their enums to int, so the enums' order matters: 0 is left or top, 1 the
    // middle, 2 the far side. An extent of 50 in a box of 101 centres at 25.5, floored to 25. Text
    // larger than the box gets a negative offset unless align is 0.
    return std::floor(align == 0 ? 0 : align == 1 ? (box - extent) / 2 : box - extent);
}

}  // namespace

TextLayout LayOutText(std::string_view text, const TextFormat& format, float boxWidth, float boxHeight) {
    TextLayout out;
    if (text.empty()) return out;
    const int size = std::clamp(format.size, Font::kMinSize, Font::kMaxSize);
    std::shared_ptr<Font> primary = format.font;
    if (!primary || primary->IsDestroyed() || primary->Face(size) == nullptr) primary = Font::Default();
    TTF_Font* primaryFace = primary->Face(size);
    if (primaryFace == nullptr) return out;  // said by the font
    const TtfLibrary& ttf = *TtfLibrary::Get();

    const std::string valid = SanitizeUtf8(text);
    const bool wrap = format.wordWrap && boxWidth > 0;
    std::vector<size_t> lineRuns;  // the index of each line's first run
    float y = 0;
    // With <=, a text that ends in a line feed gets a last empty line: for "a\n" from becomes 2,
    // equal to the size, and one more piece is laid out before from reaches 3.
    for (size_t from = 0; from <= valid.size();) {
        size_t to = valid.find('\n', from);
        if (to == std::string::npos) to = valid.size();
        std::string_view piece = std::string_view(valid).substr(from, to - from);
        if (!piece.empty() && piece.back() == '\r') piece.remove_suffix(1);
        const Paragraph p(piece, primary, size);
        std::vector<std::pair<size_t, size_t>> ranges{{0, p.size()}};
        if (wrap) ranges = BreakLines(p, boxWidth);
        for (auto [a, b] : ranges) {
            while (b > a && p.IsSpaceAt(b - 1)) --b;
            TextLine line;
            line.text = std::string(p.Text(a, b));
            line.y = y;
            // Starting from the primary face gives a line without runs its height; fonts with
            // larger measures can only raise it.
            int ascent = ttf.FontAscent(primaryFace), skip = ttf.FontLineSkip(primaryFace);
            // All lines' runs share one flat list. Line i owns those from lineRuns[i] up to
            // lineRuns[i + 1], which are equal when it has none.
            lineRuns.push_back(out.runs.size());
            p.ForEachRun(a, b, [&](const std::shared_ptr<Font>& font, const std::string& piece, int w) {
                TTF_Font* face = font->Face(size);
                ascent = std::max(ascent, ttf.FontAscent(face));
                skip = std::max(skip, ttf.FontLineSkip(face));
                out.runs.push_back(TextRun{font, size, piece, line.width, 0, static_cast<float>(w),
                                           static_cast<float>(ttf.FontHeight(face))});
                line.width += static_cast<float>(w);
            });
            // Runs of other fonts share the line's baseline.
            for (size_t r = lineRuns.back(); r < out.runs.size(); ++r)
                out.runs[r].y = y + static_cast<float>(ascent - ttf.FontAscent(out.runs[r].font->Face(size)));
            line.height = static_cast<float>(skip);
            y += line.height;
            out.width = std::max(out.width, line.width);
            out.lines.push_back(std::move(line));
        }
        from = to + 1;
    }
    out.height = y;

    const float top = Aligned(boxHeight, out.height, static_cast<int>(format.verticalAlign));
    // A closing entry, so that the last line has an upper bound too.
    lineRuns.push_back(out.runs.size());
    for (size_t i = 0; i < out.lines.size(); ++i) {
        TextLine& line = out.lines[i];
        line.x = Aligned(boxWidth, line.width, static_cast<int>(format.align));
        line.y += top;
        for (size_t r = lineRuns[i]; r < lineRuns[i + 1]; ++r) {
            out.runs[r].x += line.x;
            out.runs[r].y += top;
        }
    }
    return out;
}

}  // namespace engine::ui
