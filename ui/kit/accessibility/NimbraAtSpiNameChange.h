#pragma once

#include <QDBusConnection>

class QAccessibleEvent;

namespace nimbra {

// A control's new name, told to the desktop's accessibility bus with the name itself. The
// toolkit's bridge (Qt 6.4) tells a name change with a reference to the object where the name
// belongs, and a screen reader speaks the name a change brings for the control the keyboard is on:
// Orca 43 finds no text there and says nothing ("bad content sent to speak"), so a button relabelled
// under the keyboard (生成 / 安装 to 重新安装, 开始抓包 to 停止抓包, 检查信任状态 to 正在检查) kept,
// for its user, the label it had when the keyboard came. Told with its text, the new name is
// spoken, and the bus's copy of the name is the new one at once.
class NimbraAtSpiNameChange {
 public:
  // Name changes go out on `connection` (the bridge's, whose objects live under
  // /org/a11y/atspi/accessible) from now on; a disconnected one stops them.
  static void sendOn(QDBusConnection connection);
  // Tells the bus of the name change `event` reports, when there is a connection to tell it on
  // and `event` is one. Returns whether it did; when it did not, the bridge tells it as it does.
  static bool send(QAccessibleEvent* event);
};

}  // namespace nimbra
