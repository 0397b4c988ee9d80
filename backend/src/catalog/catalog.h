// What other subsystems may use of the catalogue database: its paths and
// connections, the schema routine, the meta values, the brand-groups rebuild,
// seeding and safe replacement of catalog.db and the years module; and the
// queries the commands answer (details, groups, choice lists, search).
#pragma once

#include "catalog/details.h"
#include "catalog/groups.h"
#include "catalog/images_cache.h"
#include "catalog/lists.h"
#include "catalog/meta.h"
#include "catalog/paths.h"
#include "catalog/schema.h"
#include "catalog/search.h"
#include "catalog/seed.h"
#include "catalog/years.h"
