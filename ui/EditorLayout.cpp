#include "ui/EditorLayout.h"

#include <algorithm>

namespace
{

constexpr int margin = 18; // from the window's left and right edges to the header's ends
constexpr int rowHeight = 28;
constexpr int categoryRowY = 10;
constexpr int stripRowY = 44;
constexpr int hintY = 78;
constexpr int hintHeight = 20;
constexpr int categoryWidth = 112;
constexpr int headerLabelWidth = 80;
constexpr int labelGap = 6;    // between a header label and its row
constexpr int hintReach = 200; // how far the hint starts left of the category bar

constexpr int brandLeft = 122; // the word mark, product name and subtitle
constexpr int linkTop = 8;
constexpr int linkWidth = 330;
constexpr int linkHeight = 92;
constexpr int linkGap = 4; // between the link and the header's labels, in the narrowest window

constexpr int headerHeight = 112;
constexpr int rackSide = 16; // rack and keyboard, from the window's left and right edges
constexpr int rackToKeyboard = 10;
constexpr int keyboardHeight = 112;
constexpr int keyboardToBottom = 12;

void layOutCategoryRow(EditorLayout& layout, int width)
{
    const int barLeft = width - margin - categoryWidth * static_cast<int>(layout.categoryButtons.size());
    layout.moduleLabel = {barLeft - labelGap - headerLabelWidth, categoryRowY, headerLabelWidth, rowHeight};
    for (size_t i = 0; i < layout.categoryButtons.size(); ++i)
        layout.categoryButtons[i] = {barLeft + categoryWidth * static_cast<int>(i), categoryRowY, categoryWidth,
                                     rowHeight};
}

// The strip is laid from the left, each control after the one before; the zoom slider takes what is left.
void layOutStripRow(EditorLayout& layout, int width)
{
    const int left = layout.categoryButtons.front().getX();
    layout.patchLabel = layout.moduleLabel.withY(stripRowY);
    layout.templatesButton = {left, stripRowY, 118, rowHeight};
    layout.openButton = {layout.templatesButton.getRight(), stripRowY, 104, rowHeight};
    layout.saveButton = {layout.openButton.getRight(), stripRowY, 104, rowHeight};
    layout.voicesLabel = {layout.saveButton.getRight() + 6, stripRowY, 74, rowHeight};
    layout.voicesBox = {layout.voicesLabel.getRight() + 4, stripRowY, 58, rowHeight};
    layout.zoomLabel = {layout.voicesBox.getRight() + 4, stripRowY, 52, rowHeight};
    const int sliderLeft = layout.zoomLabel.getRight() + 6;
    layout.zoomSlider = {sliderLeft, stripRowY, width - margin - sliderLeft, rowHeight};
}

void layOutBrand(EditorLayout& layout, int width, int height)
{
    const auto w = static_cast<float>(width);
    const auto h = static_cast<float>(height);
    layout.glowCentre = {w / 2.0f, 0.0f};
    layout.glowEdge = {w / 2.0f, 0.8f * h};
    layout.accentStripe = {0.0f, 0.0f, w, 3.0f};
    layout.badge = {static_cast<float>(margin), 12.0f, 88.0f, 88.0f};
    layout.wordMark = {static_cast<float>(brandLeft), 12.0f, 260.0f, 48.0f};
    layout.productName = {.left = static_cast<float>(brandLeft),
                          .right = 330.0f,
                          .ruleY = 68.0f,
                          .ruleGap = 8.0f,
                          .shortestRule = 6.0f,
                          .baseline = 73};
    layout.subtitle = {brandLeft, 78, 340, 18};
}

} // namespace

EditorLayout editorLayout(int width, int height)
{
    EditorLayout layout;
    layOutBrand(layout, width, height);
    layOutCategoryRow(layout, width);
    layOutStripRow(layout, width);

    // At the narrowest window the header's right part reaches back over the brand: the link stops short of
    // the first header label, and the hint starts after the subtitle.
    layout.webLink = {margin, linkTop, std::min(linkWidth, layout.moduleLabel.getX() - margin - linkGap), linkHeight};
    const int hintLeft = std::max(layout.categoryButtons.front().getX() - hintReach, layout.subtitle.getRight() + 8);
    layout.hintLabel = {hintLeft, hintY, width - margin - hintLeft, hintHeight};

    layout.keyboard = {rackSide, height - keyboardToBottom - keyboardHeight, width - 2 * rackSide, keyboardHeight};
    layout.patchArea = {rackSide, headerHeight, width - 2 * rackSide,
                        layout.keyboard.getY() - rackToKeyboard - headerHeight};
    layout.keyWidth = static_cast<float>(layout.keyboard.getWidth()) / static_cast<float>(EditorLayout::whiteKeys);
    return layout;
}
