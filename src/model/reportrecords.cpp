#include "model/reportrecords.h"

VEMOR_INSTANTIATE_CODING(ReportFilter)
