/* A stand-in for the scaler library that lacks one of the entry points the engine binds:
   the loader must refuse it. */
void sws_freeContext(void* ctx) { (void)ctx; }
void* sws_getContext(void) { return 0; }
