/*
 * Gives each host class its starting attributes, built afresh on every call, so changing one
 * returned set leaves later ones untouched.
 */
#include "host/host_classes.h"

namespace ys007 {

Attributes WSmall::defaults() const {
  Attributes a;
  a.text = "";
  a.window_type = "child";
  a.visible = true;
  return a;
}

Attributes ErpCommandButton::defaults() const {
  Attributes a;
  a.x = 0;
  a.y = 0;
  a.width = 402;
  a.height = 112;
  a.tab_order = 10;
  a.visible = true;
  a.bring_to_top = false;
  a.text = "";
  return a;
}

}  // namespace ys007
