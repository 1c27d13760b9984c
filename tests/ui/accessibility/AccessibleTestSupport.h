#pragma once
// What the accessibility tests share: reading a screen's accessible tree as assistive technology does,
// pressing its nodes, and a dashboard that reaches nothing outside.

#include "QuietDashboardServices.h"

#include <QAccessible>
#include <functional>
#include <gtest/gtest.h>

namespace hv::testing {

// Every node under `node`, hidden ones included (assistive technology can ask for them too).
inline void forEachNode(QAccessibleInterface* node, const std::function<void(QAccessibleInterface*)>& visit,
                        int depth = 0) {
    if (!node || !node->isValid() || depth > 64)
        return;
    visit(node);
    for (int i = 0; i < node->childCount(); ++i)
        forEachNode(node->child(i), visit, depth + 1);
}

inline QAccessibleInterface* accessible(QObject* object) {
    return QAccessible::queryAccessibleInterface(object);
}

// The first shown node of `role` named `name` under `node`.
inline QAccessibleInterface* find(QAccessibleInterface* node, QAccessible::Role role, const QString& name) {
    if (!node || !node->isValid() || node->state().invisible)
        return nullptr;
    if (node->role() == role && node->text(QAccessible::Name) == name)
        return node;
    for (int i = 0; i < node->childCount(); ++i)
        if (auto* found = find(node->child(i), role, name))
            return found;
    return nullptr;
}

inline void press(QAccessibleInterface* node) {
    ASSERT_NE(node, nullptr);
    ASSERT_NE(node->actionInterface(), nullptr);
    ASSERT_TRUE(node->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()))
        << node->text(QAccessible::Name).toStdString();
    node->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
}

} // namespace hv::testing
