/* Runs a program once and prints its peak resident memory in KiB. A process's peak, as reported at its
 * end, includes the memory of the process it was forked from; this launcher is small, so the figure is
 * the program's own. Usage: startup_launch PROGRAM. Prints -1 and fails when the program cannot run or
 * does not exit with 0. */
#include <spawn.h>
#include <stdio.h>
#include <sys/resource.h>
#include <sys/wait.h>

extern char** environ;

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s PROGRAM\n", argv[0]);
        return 2;
    }
    char* args[] = {argv[1], NULL};
    pid_t child;
    if (posix_spawn(&child, argv[1], NULL, NULL, args, environ) != 0) {
        printf("-1\n");
        return 1;
    }
    int status = 0;
    struct rusage usage;
    if (wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        printf("-1\n");
        return 1;
    }
    printf("%ld\n", usage.ru_maxrss);
    return 0;
}
