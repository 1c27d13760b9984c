#pragma once
// The list of the port drop-down. Return shows or hides the drop-down and then tells `hvDelegate`;
// other keys move through the rows as usual. Key events that carry more than one character (input
// methods, pasted compositions) or none at all (a bare modifier) are swallowed.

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

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QWidget* dropDown_ = nullptr;
};

} // namespace hv::ui
