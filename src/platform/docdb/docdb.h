#pragma once

// The document database in one include.
#include "platform/docdb/database.h"
#include "platform/docdb/fieldvalue.h"
#include "platform/docdb/listener.h"
#include "platform/docdb/query.h"
#include "platform/docdb/snapshot.h"
#include "platform/docdb/transaction.h"
#include "platform/docdb/writebatch.h"
