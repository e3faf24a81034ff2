/*
 * Pairs VEMOR_INSTANTIATE_CODING for Document with the VEMOR_EXTERN_CODING in the header.
 */
#include "model/documentrecords.h"

VEMOR_INSTANTIATE_CODING(Document)
