#pragma once

// The GTK, WebKitGTK and indicator headers, with the warnings their C macros raise under
// this project's flags switched off.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpedantic"
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <webkit2/webkit2.h>
#pragma GCC diagnostic pop
