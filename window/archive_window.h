// The scripts of the archive window w_ys007_001 and of its two buttons, as
// the module's script table reaches them (frame/entry_table.h). Each runs in
// a script frame (frame/script_frame.h) on the window or button it belongs to.
//
//   script          what it does
//   create          the ancestor's create; then the controls of the window
//                   object, in declaration order, each into its instance
//                   variable; then the control array gets them after the
//                   ancestor's entries
//   destroy         the ancestor's destroy; then the controls, in declaration
//                   order, skipping a variable that holds none
//   open            the ancestor's open; then w_main's title = gs_title +
//                   gs_dq + "数据转储" (null when either is null)
//   close           w_main's title = gs_title; the ancestor's close is not run
//   ue_help         f_open_help(456)
//   cb_1 clicked    the archive run (engine/archive_run.h); it calls the
//                   window functions by id (window_functions.h)
//   cb_2 clicked    close(the button's window): its close, then its destroy
//
// An ancestor's script that ends with 0 ends the descendant's script with 0 at
// once. open, close and the clicked scripts end by setting the event's result
// (message's long result field, 0 without a message); the others have none.
#pragma once

#include "frame/script_frame.h"

namespace ys007::archive_window {

void Create(ScriptFrame& frame);
void Destroy(ScriptFrame& frame);
void Open(ScriptFrame& frame);
void Close(ScriptFrame& frame);
void UeHelp(ScriptFrame& frame);
void Cb1Clicked(ScriptFrame& frame);
void Cb2Clicked(ScriptFrame& frame);

// The help topic of the window, for f_open_help.
inline constexpr int kHelpTopic = 456;

}  // namespace ys007::archive_window
