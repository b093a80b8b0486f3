/* A stand-in engine library: it carries a version block and nothing else. */
int zem_test_engine_mark(void) { return 0; }
