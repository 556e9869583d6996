/*
 * A stand-in for a library the programs only use, such as a GL driver:
 * built without frame pointers and without sanitizers, opened and closed
 * again at run time (tst_leakcheck, through tql_leak_probe).
 */
#include <pthread.h>
#include <stdlib.h>
#include <string.h>

/* Set up once and kept in a global until the process ends, as a driver
 * keeps the tables it made for the processor it found. */
static void *table;
static pthread_once_t tableOnce = PTHREAD_ONCE_INIT;

static void setUpTable(void)
{
    table = realloc(NULL, 128);
    if (table)
        memset(table, 0x5a, 128);
}

void foreign_keep(void)
{
    pthread_once(&tableOnce, setUpTable);
}

/* A block the library itself loses: made on a thread of its own, whose
 * stack is gone when the leak check looks, so nothing points to it. The
 * pointer passes through a volatile global, or the compiler would leave out
 * a block that nothing reads. */
static void *volatile lastBlock;

static void *loseBlock(void *unused)
{
    (void)unused;
    lastBlock = malloc(96);
    lastBlock = NULL;
    return NULL;
}

void foreign_lose(void)
{
    pthread_t thread;
    if (pthread_create(&thread, NULL, loseBlock, NULL) == 0)
        pthread_join(thread, NULL);
}
