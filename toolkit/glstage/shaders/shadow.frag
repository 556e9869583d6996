#version 150
// Only depth matters.
void main(void)
{
}
