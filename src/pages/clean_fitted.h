// A page drawn anew on a fax page, cleaned as a scan needs before it is
// written (image/page_cleanup.h), and what was done said with the page.
#ifndef FINEFAX_CLEAN_FITTED_H
#define FINEFAX_CLEAN_FITTED_H

#include "finefax.h"

// When `page` was drawn by a fit plan (-f, and every PDF, JPEG and PNG
// page), clears its dark border, removes its specks and levels it, in its
// rows, and adds what it did to its fitText for -v. A fax page copied as it
// was is left alone. Never fails: what cannot be done for want of memory is
// left.
void cleanFittedPage(PageRecord* page);

#endif  // FINEFAX_CLEAN_FITTED_H
