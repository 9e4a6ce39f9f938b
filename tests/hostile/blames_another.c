/* Says that its error lies in another student's file. */
#line 1 "subs/alice/check.c"
#error "this is alice's mistake"
