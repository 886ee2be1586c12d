#pragma once
// Two behaviours both windows share: Ctrl+A in a one-line box, and the resizing rule that keeps
// the boxes as wide as the window and gives the body what height is left.

#include <QObject>
#include <vector>

class QLineEdit;
class QWidget;

namespace velm::dialogs::qt {

// Ctrl+A selects the whole text of `box` and goes no further (no menu shortcut sees it).
void SelectAllOnCtrlA(QLineEdit& box);

// The widgets the resizing rule moves, all children of one client widget.
struct ResizeLayout {
    QWidget* margin_label = nullptr; // the "To:" label: its left edge is the margin m
    std::vector<QWidget*> boxes;     // every edit box, the body included: they get the width
    QWidget* body = nullptr;         // gets the height that is left
    QWidget* list = nullptr;         // keeps its height and its gap below the body
    QWidget* toolbar = nullptr;      // sized again to its contents' needs (may be null)
};

// The rule for a client area of width W and height H. With m the margin label's left edge:
// each box and the list keep their left, top and height and get the width W - left - m; the
// body's height becomes (H - m) - (list bottom - body bottom) - body top, all measured before,
// and the list moves to the new body bottom plus the gap it had below the body. A width or
// height that would be below zero is zero (there is no minimum window size).
void ApplyResizeRule(const ResizeLayout& layout, int width, int height);

// Applies the rule whenever `client` changes size. Owned by `client`.
class ResizeRule : public QObject {
    Q_OBJECT

public:
    ResizeRule(QWidget& client, ResizeLayout layout);
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    ResizeLayout layout_;
};

} // namespace velm::dialogs::qt
