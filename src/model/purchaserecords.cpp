/*
 * Instantiates coding for PurchaseOrder only; its nested records have no line.
 */
#include "model/purchaserecords.h"

VEMOR_INSTANTIATE_CODING(PurchaseOrder)
