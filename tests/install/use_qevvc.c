/* A C program against the installed header and library. */
#include <qevvc.h>
#include <stdio.h>
#include <string.h>

int main(void) {
    const LibraryVersion* v = qevvcGetLibVersion();
    if (v == NULL || v->major != 1 || strncmp(v->versionText, "1.0.0", 5) != 0) return 1;
    printf("%s %s\n", v->name, v->versionText);
    return 0;
}
