/* Leptonica's two document binarisers, as the legibility bench's peers:
 *   lept_binarize sauvola IN.pgm OUT.pbm   Sauvola, half-window 8, k 0.34
 *   lept_binarize otsu IN.pgm OUT.pbm      Otsu per tile on the background-
 *                                          normalised page
 * Parameters are those of Leptonica's own examples (binarize_reg.c); the page
 * is given at fax size already, so nothing is scaled here.
 * Build: cc -O2 lept_binarize.c $(pkg-config --cflags --libs lept) */
#include <leptonica/allheaders.h>
#include <stdio.h>
#include <string.h>

int main(int argc, char **argv) {
    if (argc != 4) {
        fprintf(stderr, "usage: lept_binarize sauvola|otsu IN.pgm OUT.pbm\n");
        return 255;
    }
    PIX *grey = pixRead(argv[2]);
    if (!grey || pixGetDepth(grey) != 8) {
        fprintf(stderr, "lept_binarize: %s: not an 8-bit grey page\n", argv[2]);
        return 255;
    }
    PIX *bw = NULL;
    if (strcmp(argv[1], "sauvola") == 0) {
        /* Tiled so that a whole page's mean and variance images stay small. */
        pixSauvolaBinarizeTiled(grey, 8, 0.34f, 1, 1, NULL, &bw);
    } else if (strcmp(argv[1], "otsu") == 0) {
        bw = pixOtsuThreshOnBackgroundNorm(grey, NULL, 10, 15, 100, 50, 255, 2, 2, 0.1f, NULL);
    }
    if (!bw || pixWrite(argv[3], bw, IFF_PNM)) {
        fprintf(stderr, "lept_binarize: %s: %s failed\n", argv[2], argv[1]);
        return 2;
    }
    pixDestroy(&bw);
    pixDestroy(&grey);
    return 0;
}
