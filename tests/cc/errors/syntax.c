/* Fails in the parser, as the plus has no right operand. */
int main(void) { return x + ; }
