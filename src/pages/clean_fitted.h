// A page drawn anew on a fax page, cleaned as a scan needs before it is
// written (image/page_cleanup.h), and what was done said with the page.
#ifndef FINEFAX_CLEAN_FITTED_H
#define FINEFAX_CLEAN_FITTED_H

#include <cstdint>

// When the current page of runState was drawn by a fit plan (-f, and every
// PDF, JPEG and PNG page), clears its dark border, removes its specks and
// levels it, in `page` (runState.outLines rows of bytesPerRow), and adds
// what it did to runState.fitText for -v. A fax page copied as it was is
// left alone. Never fails: what cannot be done for want of memory is left.
void cleanFittedPage(uint8_t* page);

#endif  // FINEFAX_CLEAN_FITTED_H
