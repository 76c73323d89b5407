#pragma once

// Text laid out in a box. Lines end at each line feed and, when wrapping, where the next word
// would pass the box's right edge (words as Unicode's line breaking sees them: Chinese and
// Japanese break between characters; a word wider than the box breaks where it reaches the edge).
// Each line is made of runs of one font: the chosen one, then the program's fonts for the
// characters it lacks. Lines are aligned in the box, whole pixels from its corner.
//
// The fonts' own measures give every number, with a window or without, so a headless run lays
// out the screen that a screenshot shows.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Font.h"

namespace engine::ui {

enum class AlignType { Left, Center, Right };
enum class VertAlignType { Top, Middle, Bottom };

struct TextFormat {
    std::shared_ptr<Font> font;  // none, or one that gives no face: the default font
    int size = 20;               // pixels
    AlignType align = AlignType::Left;
    VertAlignType verticalAlign = VertAlignType::Top;
    bool wordWrap = false;  // break lines at the box's width (when it is above 0)
};

// A piece of a line in one font, placed in the box (its top-left corner, in pixels).
struct TextRun {
    std::shared_ptr<Font> font;
    int size = 0;
    std::string text;
    float x = 0, y = 0, width = 0, height = 0;
};

struct TextLine {
    std::string text;  // what the line shows, without the spaces that ended it
    float x = 0, y = 0, width = 0, height = 0;
};

struct TextLayout {
    std::vector<TextLine> lines;
    std::vector<TextRun> runs;
    float width = 0, height = 0;  // of the text itself: the widest line, the lines' heights
};

// Lays out UTF-8 text (malformed bytes show as U+FFFD); no lines when the text is empty or no
// font can be opened (said once in the log).
TextLayout LayOutText(std::string_view text, const TextFormat& format, float boxWidth, float boxHeight);

}  // namespace engine::ui
