{ Writes XML data packets with Free Pascal's TBufDataset, a writer of the
  format that is not ours, as fixtures for the packet reader tests.
  Build and run: fpc gen.pas && ./gen <output folder>
  Dates, times and date-times are left out: TBufDataset writes them in its
  own locale text ("5-3-24"), not in the packet's forms. }
program gen;

{$mode objfpc}{$H+}
{$codepage utf8}

uses
  cwstring, SysUtils, DB, BufDataset, XMLDatapacketReader;

const
  Names: array[0..5] of string = ('José da Silva', 'Maria Conceição', 'Açougue São João',
    'Padaria Pão & Cia', 'Mercearia D''Ávila', 'Ótica Visão');
  Cities: array[0..6] of string = ('SÃO PAULO', 'CAMPINAS', 'RIBEIRÃO PRETO', 'BAURU',
    'SÃO JOSÉ DO RIO PRETO', 'SOROCABA', 'JUNDIAÍ');

procedure WriteClientes(const Path: string);
var
  ds: TBufDataset;
  i: Integer;
begin
  ds := TBufDataset.Create(nil);
  try
    ds.FieldDefs.Add('CODIGO', ftInteger, 0, True);
    ds.FieldDefs.Add('COD_VENDEDOR', ftInteger);
    ds.FieldDefs.Add('CREDITO', ftFloat);
    ds.FieldDefs.Add('NOME_RAZAO', ftString, 30);
    ds.FieldDefs.Add('CONTATO', ftString, 20);
    ds.FieldDefs.Add('CIDADE', ftString, 30);
    ds.FieldDefs.Add('UF', ftString, 2);
    ds.FieldDefs.Add('OBS', ftMemo);
    ds.FieldDefs.Add('FOTO', ftBlob);
    ds.FieldDefs.Add('ICMS', ftFloat);
    ds.CreateDataset;
    for i := 0 to 59 do
    begin
      ds.Append;
      ds.FieldByName('CODIGO').AsInteger := i + 1;
      ds.FieldByName('COD_VENDEDOR').AsInteger := i mod 40 + 1;
      ds.FieldByName('CREDITO').AsFloat := (i mod 1000) * 12.5;
      ds.FieldByName('NOME_RAZAO').AsString := Names[i mod 6] + ' ' + IntToStr(i);
      if i mod 7 <> 3 then
        ds.FieldByName('CONTATO').AsString := 'Sr. Antônio';
      ds.FieldByName('CIDADE').AsString := Cities[i mod 7];
      ds.FieldByName('UF').AsString := 'SP';
      if i mod 5 = 0 then
        ds.FieldByName('OBS').AsString := 'Entregar pela manhã.'#13#10'Ligar antes.';
      if i mod 4 = 0 then
        ds.FieldByName('FOTO').AsString := Chr(i) + #255#0#1;
      ds.FieldByName('ICMS').AsFloat := 12.0 + 6.0 * Ord(i mod 3 <> 0);
      ds.Post;
    end;
    ds.SaveToFile(Path, dfXML);
  finally
    ds.Free;
  end;
end;

procedure WriteTypes(const Path: string);
var
  ds: TBufDataset;
  all: RawByteString;
  c: Integer;
begin
  // Every printable Windows-1252 character except the five it leaves undefined.
  all := '';
  for c := $20 to $FF do
    if not (c in [$81, $8D, $8F, $90, $9D]) then
      all := all + AnsiChar(c);
  SetCodePage(all, 1252, False);
  SetCodePage(all, CP_UTF8, True);
  ds := TBufDataset.Create(nil);
  try
    ds.FieldDefs.Add('S', ftString, 1000);  // room for the UTF-8 bytes
    ds.FieldDefs.Add('FX', ftFixedChar, 3);
    ds.FieldDefs.Add('I2', ftSmallint);
    ds.FieldDefs.Add('I4', ftInteger);
    ds.FieldDefs.Add('I8', ftLargeint);
    ds.FieldDefs.Add('R8', ftFloat);
    ds.FieldDefs.Add('CUR', ftCurrency);
    ds.FieldDefs.Add('BCD', ftBCD, 2);
    ds.FieldDefs.Add('B', ftBoolean);
    ds.FieldDefs.Add('M', ftMemo);
    ds.FieldDefs.Add('BL', ftBlob);
    ds.CreateDataset;
    ds.Append;
    ds.FieldByName('S').AsString := all;
    ds.FieldByName('FX').AsString := 'AB';
    ds.FieldByName('I2').AsInteger := -32768;
    ds.FieldByName('I4').AsInteger := -2147483647 - 1;
    ds.FieldByName('I8').AsLargeInt := 9223372036854775807;
    ds.FieldByName('R8').AsFloat := 0.1;
    ds.FieldByName('CUR').AsCurrency := -1234.5678;
    ds.FieldByName('BCD').AsCurrency := -12.5;
    ds.FieldByName('B').AsBoolean := True;
    ds.FieldByName('M').AsString := 'linha 1'#13#10'linha 2'#9'"aspas" & <sinais>';
    ds.FieldByName('BL').AsString := #0#1#127#128#255;
    ds.Post;
    ds.Append;
    ds.FieldByName('S').AsString := 'O''Brien "entre aspas"';
    ds.FieldByName('I2').AsInteger := 32767;
    ds.FieldByName('I4').AsInteger := 2147483647;
    ds.FieldByName('I8').AsLargeInt := -9000000000;
    ds.FieldByName('R8').AsFloat := -1234.5;
    ds.FieldByName('CUR').AsCurrency := 10.25;
    ds.FieldByName('BCD').AsCurrency := 123456.78;
    ds.FieldByName('B').AsBoolean := False;
    ds.Post;
    ds.Append;  // every value null
    ds.Post;
    ds.SaveToFile(Path, dfXML);
  finally
    ds.Free;
  end;
end;

var
  dir: string;
begin
  dir := IncludeTrailingPathDelimiter(ParamStr(1));
  WriteClientes(dir + 'clientes.xml');
  WriteTypes(dir + 'types.xml');
end.
