#pragma once
// The picker's rows, one below the other. To assistive technology it is a list whose items are the
// location rows shown now: section titles and the empty rows at the end only lay the rows out.

#include <QWidget>

namespace hv::ui {

class HVLocationRowBase;

class HVLocationList final : public QWidget {
    Q_OBJECT
public:
    explicit HVLocationList(QWidget* parent = nullptr);

    // The location rows on screen, top to bottom.
    QList<HVLocationRowBase*> rows() const;
};

} // namespace hv::ui
