/* velm engine: the textual body formats shared by composed and parsed messages. */
#ifndef VELM_BODY_FORMAT_H
#define VELM_BODY_FORMAT_H

/* BODYFORMAT: a text subtype. FORMAT_OTHER stands for a subtype the caller names in a separate
 * text argument. */
enum {
    FORMAT_PLAIN = 1,    /* "plain" */
    FORMAT_HTML = 2,     /* "html" */
    FORMAT_ENRICHED = 3, /* "enriched" */
    FORMAT_OTHER = 4
};

#endif
