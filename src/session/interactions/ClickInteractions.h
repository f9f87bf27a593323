#pragma once

#include "session/interactions/CanvasInteraction.h"

// A tool that does all its work at the press: nothing is left open to end.
class ClickInteraction : public CanvasInteraction
{
public:
    using CanvasInteraction::CanvasInteraction;

    void finish() override { }
    bool isOpen() const override { return false; }

protected:
    void move(const TabletInputEvent &) override { }
    void release(const TabletInputEvent &) override { }
};

// Fill: floods the region under the press with the foreground colour as one "Fill".
class FillClick final : public ClickInteraction
{
public:
    using ClickInteraction::ClickInteraction;

protected:
    void press(const TabletInputEvent &event) override;
};

// Colour picker: takes the composite's colour under the press as the foreground.
class ColorPickClick final : public ClickInteraction
{
public:
    using ClickInteraction::ClickInteraction;

protected:
    void press(const TabletInputEvent &event) override;
};

// Ctrl held at the press with the Brush, Eraser or Fill: the colour is picked as the Color
// Picker picks it, and the drag that follows stays this pick instead of painting.
class ModifierPickDrag final : public CanvasInteraction
{
public:
    using CanvasInteraction::CanvasInteraction;

    void finish() override { m_open = false; }
    bool isOpen() const override { return m_open; }

protected:
    void press(const TabletInputEvent &event) override;
    void move(const TabletInputEvent &) override { }
    void release(const TabletInputEvent &) override { m_open = false; }

private:
    bool m_open = false;
};

// Text: a single click or tap only says how text is placed; the second press of a double
// click, or a pen's second tap close by, asks for the text and inserts it as one "Text".
class TextClick final : public ClickInteraction
{
public:
    using ClickInteraction::ClickInteraction;

protected:
    void press(const TabletInputEvent &event) override;

private:
    bool secondTap(const TabletInputEvent &event);
    void insert(const TabletInputEvent &event);
};

// Zoom: in at the press, out with Alt held.
class ZoomClick final : public ClickInteraction
{
public:
    using ClickInteraction::ClickInteraction;

protected:
    void press(const TabletInputEvent &event) override;
};
