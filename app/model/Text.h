// The engine's UTF-8 text as the model's and the views' QString.
#pragma once

#include <QString>
#include <string>

namespace ostrelle {

inline QString toQString(const std::string& utf8) {
    return QString::fromStdString(utf8);
}

}  // namespace ostrelle
