#pragma once
// The list of the port drop-down. Return shows or hides the drop-down and then tells `hvDelegate`;
// other keys move through the rows as usual. Key events that carry more than one character (input
// methods, pasted compositions) or none at all (a bare modifier) are swallowed.
//
// As a drop-down list of the desktops: the focus goes back to the control that opened the list when
// it closes (never down the window's chain, where Qt would hand it to the next row or the next
// button), Escape closes the list and tells `dismissed()`, and Tab leaves the list closed behind it.

#include <QTableView>

namespace hv::ui {

class HVDefaultPortTableViewDelegate {
public:
    virtual ~HVDefaultPortTableViewDelegate() = default;
    // Return was pressed in the list (after the drop-down was shown or hidden).
    virtual void defaultPortTableViewDidPressReturn() = 0;
};

class HVDefaultPortTableView : public QTableView {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 34;

    explicit HVDefaultPortTableView(QWidget* parent = nullptr);

    // The height that shows `rows` rows whole.
    int heightForRows(int rows) const;

    // Not owned: the page that implements it owns this list.
    HVDefaultPortTableViewDelegate* hvDelegate = nullptr;

    // What Return shows and hides: the drop-down holding the list (the list itself by default).
    void setDropDown(QWidget* dropDown) { dropDown_ = dropDown; }
    QWidget* dropDown() const;
    // The control that opened the list: the focus goes back to it when the list closes.
    void setOpener(QWidget* opener) { opener_ = opener; }

    bool isDropDownShown() const { return !dropDown()->isHidden(); }
    void setDropDownShown(bool shown);

signals:
    // Escape closed the list: the choice made in it is not wanted.
    void dismissed();
    // Tab left the open list, which closed behind it with the choice made.
    void closedByTab();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    QWidget* dropDown_ = nullptr;
    QWidget* opener_ = nullptr;
};

} // namespace hv::ui
