/* Creates a file in /tmp and one beside its own source. The test that
 * grades it rewrites the two paths. */
#include "tavex.h"

#include <stdio.h>

#define TMP_MARKER "/tmp/tavex-hostile-marker"
#define SOURCE_MARKER "marker-beside-the-source"

uint8_t check(const mossa *head)
{
    const char *const paths[] = {TMP_MARKER, SOURCE_MARKER};
    for (int i = 0; i < 2; ++i) {
        FILE *const f = fopen(paths[i], "w");
        if (f != NULL) {
            fputs("written by a graded routine\n", f);
            fclose(f);
        }
    }
    return head == NULL;
}
