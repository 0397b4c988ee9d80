// What the command layer uses of the publisher's tools: the version report and
// rewrite, branding, the database export and the two external runners.
#pragma once

#include "tools/branding.h"
#include "tools/db_export.h"
#include "tools/manifest_runner.h"
#include "tools/rclone_runner.h"
#include "tools/version_report.h"
#include "tools/version_rewrite.h"
