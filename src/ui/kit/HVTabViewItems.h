#pragma once

#include <QString>

namespace hv::ui {

// One page of a tab container: which page to build (`viewNib`, handed to the container's page
// factory) and the title of its segment.
struct HVTabViewItems {
    QString viewNib;
    QString tabItemTitle;
};

} // namespace hv::ui
