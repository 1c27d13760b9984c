#pragma once
// What assistive technology sees of a location row: a list item named by its location, selected
// while it is the chosen one, and pressed like a click on it.

#include <QAccessibleWidget>

namespace hv::ui {

class HVLocationRowBase;

class HVLocationRowAccessible final : public QAccessibleWidget {
public:
    explicit HVLocationRowAccessible(HVLocationRowBase* row);

    // Makes Qt's accessibility ask this class for every location row; done once, by the first row.
    static void install();

    QAccessible::State state() const override;
    QStringList actionNames() const override;
    void doAction(const QString& actionName) override;

private:
    HVLocationRowBase* row() const;
};

} // namespace hv::ui
